#include "qt/favicon_image.h"

#include <QBuffer>
#include <QIcon>
#include <QImage>
#include <QPixmap>

namespace velko::qt {

std::string favicon_png(const QIcon& icon) {
  if (icon.isNull()) return {};
  // The engine's icon may carry several sizes (an .ico file often does): the pixmap is
  // the best fit for the square at a device pixel ratio of 1.
  QImage image = icon.pixmap(QSize(kFaviconSide, kFaviconSide), 1.0).toImage();
  if (image.isNull() || image.width() <= 0 || image.height() <= 0) return {};
  if (image.width() != kFaviconSide && image.height() != kFaviconSide) {
    image = image.scaled(kFaviconSide, kFaviconSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  }
  image = image.convertToFormat(QImage::Format_ARGB32);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG")) return {};
  return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

}  // namespace velko::qt
