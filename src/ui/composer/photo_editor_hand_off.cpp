/*
 * Shows a dialog with the names of the chosen photos, a caption field and one HD switch, and
 * returns what the user settled on. abrirEditorDeFotos describes the dialog in a builder, suspends
 * until it closes and passes its outcome on: a result from the send button, nothing from cancel.
 */
#include "ui/composer/photo_editor_hand_off.h"

#include <QLabel>
#include <QVBoxLayout>

#include "ui/design/kivora_context.h"
#include "ui/kit/k_button.h"
#include "ui/kit/k_field.h"
#include "ui/kit/k_text_controller.h"
#include "ui/kit/kivora_dialog.h"
#include "ui/layout/layout_controls.h"

namespace kivora {

QCoro::Task<std::optional<PhotoEditorResult>> PhotoReviewHandOff::abrirEditorDeFotos(QWidget* context,
                                                                                     PhotoEditorRequest request) {
  if (!context || request.photos.isEmpty()) co_return std::nullopt;
  // Keeps the first maxPhotos in order: of 12 photos with the default limit of 10, the last two
  // are dropped.
  const QList<PickedFile> photos = request.photos.mid(0, request.maxPhotos);
  const QString caption = request.caption;
  KDialogBuilder builder = [photos, caption](KDialogHost& d) {
    // Owned by the dialog, so it is still there when the send button reads the caption.
    auto* controller = new KTextController(caption, &d);
    auto* body = new QWidget;
    auto* v = new QVBoxLayout(body);
    v->setContentsMargins(0, 0, 0, 0);
    QStringList names;
    for (const PickedFile& p : photos) names << p.name;
    auto* list = new QLabel(names.join(QStringLiteral("\n")), body);
    list->setObjectName(QStringLiteral("photo-review-names"));
    // File names are shown literally; with automatic detection, a name containing markup could be
    // rendered as rich text.
    list->setTextFormat(Qt::PlainText);
    v->addWidget(list);
    KField::Options fo;
    fo.lines = 3;
    auto* field = new KField(QStringLiteral("photoCaption"), controller, fo, body);
    field->setObjectName(QStringLiteral("photo-review-caption"));
    v->addWidget(field);
    auto* toggle = new ToggleRow(QStringLiteral("photoHd"), false, true, nullptr, std::nullopt, body);
    toggle->setObjectName(QStringLiteral("photo-review-hd"));
    v->addWidget(toggle);
    auto* cancel = new KButton(
        QStringLiteral("cancel"), [&d] { d.close(std::nullopt); }, KButton::Options{std::nullopt, true});
    auto* send = new KButton(QStringLiteral("send"), [&d, controller, toggle, photos] {
      PhotoEditorResult result;
      result.caption = controller->text();
      // The switch is read at the moment of sending, and its one value is copied to every photo.
      for (const PickedFile& p : photos) result.photos.append(EditedPhoto{p, toggle->toggle()->value()});
      d.close(std::any(result));
    });
    send->setObjectName(QStringLiteral("photo-review-send"));
    return kDialogCard(d, KivoraContext(&d).t(QStringLiteral("photoReview")), false, body, {cancel, send});
  };
  QCoro::Task<std::optional<PhotoEditorResult>> shown = kivoraDialog<PhotoEditorResult>(std::move(builder), context);
  std::optional<PhotoEditorResult> result = co_await std::move(shown);
  co_return result;
}

PhotoEditorHandOff& PhotoReviewHandOff::instance() {
  static PhotoReviewHandOff handOff;
  return handOff;
}

}  // namespace kivora
