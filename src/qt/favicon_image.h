#pragma once

#include <string>

class QIcon;

namespace velko::qt {

// The side of the square a site's icon is kept at, in pixels.
inline constexpr int kFaviconSide = 32;

// The icon a page gave, drawn at most kFaviconSide pixels wide and high (larger ones are
// scaled down smoothly, smaller ones up) and encoded as PNG; "" for an empty icon.
std::string favicon_png(const QIcon& icon);

}  // namespace velko::qt
