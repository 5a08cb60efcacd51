#pragma once

#include <string>

namespace faultpost {

// The base64 text of every byte of the file, read straight into the text in slices so that the
// raw bytes are never held whole beside it. Raises FileUploaderException when the file cannot be
// opened or read: sending nothing must never pass for a successful upload.
std::string packFileBase64(const std::string& path);

}  // namespace faultpost
