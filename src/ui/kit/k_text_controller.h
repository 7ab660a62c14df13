#pragma once
// The text of a field, owned by the caller and shared with the field.
#include <QObject>
#include <QString>

namespace kivora {

class KTextController : public QObject {
  Q_OBJECT
 public:
  explicit KTextController(QString text = {}, QObject* parent = nullptr) : QObject(parent), text_(std::move(text)) {}
  const QString& text() const { return text_; }
  void setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    emit changed(text_);
  }
 signals:
  void changed(const QString& text);

 private:
  QString text_;
};

}  // namespace kivora
