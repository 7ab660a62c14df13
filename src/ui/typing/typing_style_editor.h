#pragma once
// The editor of one's own typing style, in the package's own texts: a short
// phrase (suggestions offered), up to three collection items, a live preview
// of the own typing line, and buttons to save, to go back to the free
// default and to reload.
//   EditorDigitando         the form over a controller.
//   TypingStyleEditor       the form over the state's controller; nothing
//                           while typing styles are off; a new controller
//                           starts a fresh form.
//   TypingStyleProfileTile  an expandable tile of the profile page holding
//                           the editor.
#include <QList>
#include <QPointer>
#include <QWidget>

#include "model/typing/estilo_digitando.h"
#include "services/typing/typing_style_controller_interface.h"
#include "ui/typing/typing_line.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace kivora {

class CommunityArea;
class KButton;
class KField;
class KLiveText;
class KSwitch;
class KTextController;

class EditorDigitando final : public QWidget {
  Q_OBJECT
 public:
  EditorDigitando(TypingStyleController* controle, QString nome, QString idioma, ArteDigitando arte,
                  QWidget* parent = nullptr);

  // Fills the form from the controller.
  QCoro::Task<void> carregar();
  // Saves the form's style, or the empty one with `padrao`.
  QCoro::Task<void> salvar(bool padrao = false);
  // Chooses or drops an offered item; a fourth is not taken.
  void alternar(const ItemDigitando& item);

  bool carregando() const { return carregando_; }
  bool habilitado() const;
  // The Portuguese key of the status line; empty: none.
  const QString& mensagem() const { return mensagem_; }
  const QList<ItemDigitando>& selecionados() const { return selecionados_; }
  // The style the form shows in its preview; the empty one when the input
  // is not a valid style.
  EstiloDigitando estiloDoFormulario() const;

  KField* fraseField() const { return frase_; }
  KTextController* frase() const { return fraseText_; }
  QList<QPushButton*> sugestoes() const { return sugestoes_; }
  QList<QPushButton*> itens() const { return itens_; }
  KButton* salvarButton() const { return salvar_; }
  KButton* padraoButton() const { return padrao_; }
  KButton* atualizarButton() const { return atualizar_; }
  KSwitch* reduzirSwitch() const { return reduzir_; }
  KLiveText* mensagemLabel() const { return mensagemLabel_; }
  LinhaDigitando* previa() const { return previa_; }
  QProgressBar* progresso() const { return progresso_; }

 private:
  // A text of the package in the form's language.
  QString texto(const char* fonte) const;
  void rebuild();
  void rebuildPreview();

  QPointer<TypingStyleController> controle_;
  QString nome_;
  QString idioma_;
  ArteDigitando arte_;
  QList<ItemDigitando> selecionados_;
  bool carregando_ = true;
  QString mensagem_;

  QProgressBar* progresso_;
  KTextController* fraseText_;
  KField* frase_;
  QLabel* contador_;
  QList<QPushButton*> sugestoes_;
  QWidget* itensBox_;
  QList<QPushButton*> itens_;
  QVBoxLayout* previaSlot_;
  LinhaDigitando* previa_ = nullptr;
  KSwitch* reduzir_;
  KLiveText* mensagemLabel_;
  KButton* salvar_;
  KButton* padrao_;
  KButton* atualizar_;
};

// The editor of the signed-in user's style, in `language`'s package texts.
class TypingStyleEditor final : public QWidget {
  Q_OBJECT
 public:
  TypingStyleEditor(CommunityArea& community, QString name, QString language, QWidget* parent = nullptr);
  EditorDigitando* editor() const { return editor_; }

 private:
  void follow();

  QPointer<CommunityArea> community_;
  QString name_;
  QString language_;
  QPointer<TypingStyleController> shown_;
  EditorDigitando* editor_ = nullptr;
  QVBoxLayout* column_;
};

class TypingStyleProfileTile final : public QWidget {
  Q_OBJECT
 public:
  TypingStyleProfileTile(CommunityArea& community, QString name, QString language, QWidget* parent = nullptr);
  bool expanded() const { return expanded_; }
  void setExpanded(bool expanded);
  TypingStyleEditor* editor() const { return editor_; }

 private:
  void follow();

  QPointer<CommunityArea> community_;
  QString name_;
  QString language_;
  bool expanded_ = false;
  QPushButton* header_;
  TypingStyleEditor* editor_ = nullptr;
};

// The title of the profile editor's typing-style section.
QString typingStyleTitle(const QString& appLanguage);

}  // namespace kivora
