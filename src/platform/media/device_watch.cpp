/*
 * Lists audio sources and sinks from a GStreamer device monitor and tells a listener when that
 * list may have changed. The constructor starts the monitor and hooks a watch to its bus; a device
 * message there queues the changed callback, which carries no details, so the listener calls
 * devices() for a new list. Impl is the state both paths share, and the bus watch holds a bare
 * pointer to it, so the watch has to be removed before Impl goes.
 */
#pragma push_macro("signals")
#undef signals
#include <gst/gst.h>
#pragma pop_macro("signals")

#include "platform/media/device_watch.h"

#include "platform/media/gst_support.h"

#include <QObject>
#include <algorithm>
#include <iterator>
#include <mutex>
#include <stdexcept>

namespace kivora {

namespace {

QString textProperty(GObject* object, const char* name) {
  // Providers differ in their properties, and g_object_get warns about one the class lacks, so the
  // class is asked first.
  if (!g_object_class_find_property(G_OBJECT_GET_CLASS(object), name)) return QString();
  gchar* value = nullptr;
  // g_object_get hands over a copy of the string, which is freed here; a null value becomes an
  // empty QString.
  g_object_get(object, name, &value, nullptr);
  QString text = QString::fromUtf8(value);
  g_free(value);
  return text;
}

// The name the sound server opens a device by: the pulse provider keeps it
// as the device's "internal-name"; other providers put it among the
// properties.
QString deviceId(GstDevice* device, const GstStructure* properties) {
  QString id = textProperty(G_OBJECT(device), "internal-name");
  if (id.isEmpty() && properties) {
    // The first key present wins: with both set, node.name is the id and device.name is not read.
    for (const char* key : {"node.name", "device.name"}) {
      if (const gchar* value = gst_structure_get_string(properties, key)) {
        id = QString::fromUtf8(value);
        break;
      }
    }
  }
  return id;
}

}  // namespace

struct GstDeviceWatch::Impl {
  DeviceWatchEvents events;
  // What queued callbacks run on; it goes with the watch.
  QObject context;
  GstDeviceMonitor* monitor = nullptr;
  guint busWatch = 0;

  static gboolean onBus(GstBus*, GstMessage* message, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    switch (GST_MESSAGE_TYPE(message)) {
      case GST_MESSAGE_DEVICE_ADDED:
      case GST_MESSAGE_DEVICE_REMOVED:
      case GST_MESSAGE_DEVICE_CHANGED:
        // Queued: a listener may read the list or drop the watch.
        QMetaObject::invokeMethod(
            &self->context,
            [self] {
              // The callback is looked up when the queued call runs, so one set in the meantime
              // gets the event.
              if (self->events.changed) self->events.changed();
            },
            Qt::QueuedConnection);
        break;
      default:
        break;
    }
    // TRUE keeps the watch installed; FALSE would end it after the first message.
    return TRUE;
  }
};

GstDeviceWatch::GstDeviceWatch() : d(std::make_unique<Impl>()) {
  initGstreamer();
  d->monitor = gst_device_monitor_new();
  gst_device_monitor_add_filter(d->monitor, "Audio/Source", nullptr);
  gst_device_monitor_add_filter(d->monitor, "Audio/Sink", nullptr);
  GstBus* bus = gst_device_monitor_get_bus(d->monitor);
  d->busWatch = gst_bus_add_watch(bus, &Impl::onBus, d.get());
  gst_object_unref(bus);
  if (!gst_device_monitor_start(d->monitor)) {
    // A throwing constructor gets no destructor call, so the watch and monitor are released by
    // hand.
    g_source_remove(d->busWatch);
    gst_object_unref(d->monitor);
    d->monitor = nullptr;
    throw std::runtime_error("the device monitor did not start");
  }
}

GstDeviceWatch::~GstDeviceWatch() {
  if (!d->monitor) return;
  g_source_remove(d->busWatch);
  gst_device_monitor_stop(d->monitor);
  gst_object_unref(d->monitor);
}

void GstDeviceWatch::setEvents(DeviceWatchEvents events) { d->events = std::move(events); }

std::vector<SoundDevice> GstDeviceWatch::devices() {
  std::vector<SoundDevice> inputs, outputs;
  GList* list = gst_device_monitor_get_devices(d->monitor);
  for (GList* item = list; item; item = item->next) {
    GstDevice* device = GST_DEVICE(item->data);
    const bool input = gst_device_has_classes(device, "Audio/Source");
    const bool output = gst_device_has_classes(device, "Audio/Sink");
    GstStructure* properties = gst_device_get_properties(device);
    const gchar* kind = properties ? gst_structure_get_string(properties, "device.class") : nullptr;
    // Worked out before the properties are freed, because kind points into them.
    const bool sinkMonitor = kind && g_str_equal(kind, "monitor");
    SoundDevice out;
    out.id = deviceId(device, properties);
    gchar* name = gst_device_get_display_name(device);
    out.label = QString::fromUtf8(name);
    g_free(name);
    out.input = input;
    gboolean isDefault = FALSE;
    if (properties && gst_structure_get_boolean(properties, "is-default", &isDefault)) out.isDefault = isDefault;
    if (properties) gst_structure_free(properties);
    // Skipping comes after the frees, so a left-out device leaks nothing. A device of both classes
    // is listed once, as an input.
    if (out.id.isEmpty() || sinkMonitor || (!input && !output)) continue;
    (input ? inputs : outputs).push_back(std::move(out));
  }
  g_list_free_full(list, gst_object_unref);
  // A monitor order of sink A, source M, sink B comes out as M, A, B.
  inputs.insert(inputs.end(), std::make_move_iterator(outputs.begin()), std::make_move_iterator(outputs.end()));
  return inputs;
}

}  // namespace kivora
