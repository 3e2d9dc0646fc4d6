#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"

namespace velko {

// The name a page saved as PDF gets, without the extension: the page's title with what no
// file name may hold taken out (path separators, the characters Windows refuses, control
// characters), white space folded, no leading dot or dash, no trailing dot or space, at
// most 100 bytes, cut on a character; the host of `url` when the title leaves nothing, and
// "oldal" when neither does. Windows' reserved device names get a "_" after them.
std::string pdf_base_name(std::string_view title, std::string_view url);

// The PDF file name with the n-th clash number: "name.pdf", "name (1).pdf", ...
std::string pdf_file_name(std::string_view base, int clash);

// Creates an empty file for the PDF in `folder` under the first free name, so a file that
// is already there is never overwritten, not even by a second save of the same page that
// started a moment before. The folder is made when missing.
Result<std::filesystem::path> reserve_pdf_file(const std::filesystem::path& folder, std::string_view base);

}  // namespace velko
