#include "platform/linux/camera_devices.h"

#include <QDir>
#include <algorithm>
#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace kivora {

namespace {

bool capturesVideo(const QString& path) {
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  v4l2_capability capability{};
  const bool known = ::ioctl(fd, VIDIOC_QUERYCAP, &capability) == 0;
  ::close(fd);
  if (!known) return false;
  // The node's own capabilities, where the driver tells them apart from the
  // whole device's.
  const quint32 caps =
      (capability.capabilities & V4L2_CAP_DEVICE_CAPS) ? capability.device_caps : capability.capabilities;
  return (caps & (V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_VIDEO_CAPTURE_MPLANE)) != 0;
}

}  // namespace

QStringList videoCaptureDevices() {
  QStringList nodes = QDir(QStringLiteral("/dev")).entryList({QStringLiteral("video*")}, QDir::System);
  // video10 after video9.
  std::sort(nodes.begin(), nodes.end(), [](const QString& a, const QString& b) {
    return a.mid(5).toInt() < b.mid(5).toInt();
  });
  QStringList out;
  for (const QString& node : nodes) {
    const QString path = QStringLiteral("/dev/") + node;
    if (capturesVideo(path)) out << path;
  }
  return out;
}

}  // namespace kivora
