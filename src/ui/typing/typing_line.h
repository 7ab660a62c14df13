#pragma once
// The typing line below a conversation's composer row.
//   ChatTypingIndicator  chooses nothing, the composer hint, the plain dots
//                        line or the styled indicator, and rebuilds on the
//                        typing signal and the window's visibility.
//   IndicadorDigitando   the styled indicator: one line per person (three at
//                        most), asking the controller for their styles.
//   LinhaDigitando       one person's line: the sentence and the art items.
#include <QPointer>
#include <QWidget>
#include <functional>

#include "model/records/pessoa_digitando.h"
#include "model/typing/estilo_digitando.h"
#include "services/typing/typing_style_controller_interface.h"
#include "ui/chat/chat_deps.h"

class QLabel;
class QVBoxLayout;

namespace kivora {

// Builds the art of one collection item, moving or still.
using ArteDigitando = std::function<QWidget*(const ItemDigitando& item, bool animar, QWidget* parent)>;
// Builds the trailing action of a line for a style id.
using AcaoDigitando = std::function<QWidget*(const QString& estiloId, QWidget* parent)>;

class LinhaDigitando final : public QWidget {
  Q_OBJECT
 public:
  LinhaDigitando(const QString& nome, const EstiloDigitando& estilo, const QString& idioma, const ArteDigitando& arte,
                 bool animar, QWidget* parent = nullptr);
  // Builds from a line already planned (the indicator hands out the art
  // budget across its lines).
  LinhaDigitando(const QString& texto, const QList<std::pair<ItemDigitando, bool>>& itens, const ArteDigitando& arte,
                 QWidget* parent = nullptr);
  QLabel* sentence() const { return sentence_; }
  void setText(const QString& texto);

 private:
  QLabel* sentence_ = nullptr;
};

class IndicadorDigitando final : public QWidget {
  Q_OBJECT
 public:
  IndicadorDigitando(TypingStyleController* controle, QString idioma, ArteDigitando arte, AcaoDigitando acao,
                     QWidget* parent = nullptr);
  void setInput(QList<PessoaDigitando> pessoas, bool reduzirMovimento);
  TypingStyleController* controle() const { return controle_; }

 private:
  void resolve();
  void rebuild();

  QPointer<TypingStyleController> controle_;
  QString idioma_;
  ArteDigitando arte_;
  AcaoDigitando acao_;
  QList<PessoaDigitando> pessoas_;
  bool reduzirMovimento_ = false;
  QVBoxLayout* column_;
};

class ChatTypingIndicator final : public QWidget {
  Q_OBJECT
 public:
  ChatTypingIndicator(ChatDeps deps, bool compact, std::function<void(QString)> onReport, QWidget* parent = nullptr);
  void setCompact(bool compact);
  // A direct message that cannot be written to shows no typing line.
  void setSuppressed(bool suppressed);
  // Reads the typing people, the controller and the window again.
  void rebuild();
  // What it shows now, for tests and the screens.
  QString shownKind() const;

 private:
  ChatDeps deps_;
  bool compact_;
  bool suppressed_ = false;
  std::function<void(QString)> onReport_;
  QVBoxLayout* column_;
  QWidget* shown_ = nullptr;
  QString kind_;
  IndicadorDigitando* styled_ = nullptr;
};

// The art of one collection item: nothing until a sheet of the maker's
// collection is there to draw.
QWidget* typingArt(const ItemDigitando& item, bool animate, QWidget* parent);

}  // namespace kivora
