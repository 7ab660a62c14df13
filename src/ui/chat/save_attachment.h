#pragma once
// Saving a message's file where the user chooses: the save dialog suggests
// the file's own name (its last segment only, cleaned), and the file streams
// there through the REST client. Cancelling the dialog does nothing. Only
// addresses of the service and its content hosts are fetched.
#include <QPointer>
#include <QString>
#include <functional>
#include <qcoro/qcorotask.h>

#include "ui/kit/image_rules.h"

class QWidget;

namespace kivora {

class HttpApi;

// Asks where to save `suggestedName`; an empty answer cancels. The dialog of
// the platform unless a test put its own chooser in place.
using SaveLocationChooser = std::function<QString(QWidget* context, const QString& suggestedName)>;
void setSaveLocationChooser(SaveLocationChooser chooser);

// The address a message's file is fetched from, or empty when it points
// anywhere but the service and its content hosts.
QString attachmentDownloadAddress(const QString& url, const ImageSources& sources);

// Throws FormatError "Unsafe file URL" for an address outside the sources,
// and what the download throws.
QCoro::Task<void> saveAttachment(QPointer<QWidget> context, QPointer<HttpApi> api, ImageSources sources, QString url,
                                 QString suggestedName);

}  // namespace kivora
