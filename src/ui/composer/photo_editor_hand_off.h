#pragma once
// Where the composer hands photos to the photo editor and takes them back
// with a caption and, per photo, the HD choice. Until the editor itself is
// part of the build, its stand-in is a review dialog: the photos as they are,
// a caption and one HD switch for all of them.
#include <QList>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

#include "platform/file_picker.h"

class QWidget;

namespace kivora {

struct EditedPhoto {
  PickedFile file;
  bool hd = false;
};

struct PhotoEditorResult {
  QList<EditedPhoto> photos;
  QString caption;
};

struct PhotoEditorRequest {
  QList<PickedFile> photos;
  QString caption;
  qint64 maxFileBytes = 0;
  int longestEdge = 4000;
  int maxPhotos = 10;
};

class PhotoEditorHandOff {
 public:
  virtual ~PhotoEditorHandOff() = default;
  // Nothing when the user leaves without sending.
  virtual QCoro::Task<std::optional<PhotoEditorResult>> abrirEditorDeFotos(QWidget* context,
                                                                           PhotoEditorRequest request) = 0;
};

// The review dialog: caption and HD switch, photos unedited.
class PhotoReviewHandOff final : public PhotoEditorHandOff {
 public:
  QCoro::Task<std::optional<PhotoEditorResult>> abrirEditorDeFotos(QWidget* context,
                                                                   PhotoEditorRequest request) override;
  static PhotoEditorHandOff& instance();
};

}  // namespace kivora
