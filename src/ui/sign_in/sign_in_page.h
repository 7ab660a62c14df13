#pragma once
// The screen shown while nobody is signed in.
#include <QWidget>
#include <memory>

class QLabel;

namespace kivora {

class KivoraState;
class KButton;
class KField;
class KTextController;
class SignInStateContext;

class SignInPage : public QWidget {
  Q_OBJECT
 public:
  explicit SignInPage(KivoraState& state, QWidget* parent = nullptr);
  ~SignInPage() override;

 private:
  void rebuild();
  void submit();

  KivoraState& state_;
  std::unique_ptr<SignInStateContext> context_;
  KTextController* email_;
  KTextController* password_;
  KField* emailField_;
  KField* passwordField_;
  KButton* submitButton_;
  QLabel* failure_;
};

}  // namespace kivora
