#pragma once
// The parts of a multipart/form-data body: each part's form name, its file
// name (for a file part) and its bytes.
#include <QByteArray>
#include <vector>

namespace kivora::devservice {

struct MultipartPart {
  QByteArray name;
  QByteArray filename;
  QByteArray value;
};

// Empty when the content type names no boundary or the body has no part.
std::vector<MultipartPart> multipartParts(const QByteArray& contentType, const QByteArray& body);

}  // namespace kivora::devservice
