// A playbin with silent sinks, driven step by step from a test, and GStreamer-made media files.
#pragma once

#include <gst/gst.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace arbora::media_test {

struct GstObjectUnref {
  void operator()(gpointer object) const { gst_object_unref(object); }
};
struct GstMessageUnref {
  void operator()(GstMessage* message) const { gst_message_unref(message); }
};
struct GstCapsUnref {
  void operator()(GstCaps* caps) const { gst_caps_unref(caps); }
};
struct GErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
template <typename T>
using GstPtr = std::unique_ptr<T, GstObjectUnref>;

constexpr GstClockTime kWaitLimit = 30 * GST_SECOND;

// Before GStreamer starts: plays with the plug-ins of `folder` alone, registered in `registry`.
inline void UseKnownPlugins(const char* folder, const char* registry) {
  // TRUE replaces values already in the environment. GStreamer looks for plug-ins while it
  // initialises, so setting these after gst_init comes too late.
  g_setenv("GST_PLUGIN_SYSTEM_PATH_1_0", folder, TRUE);
  g_setenv("GST_PLUGIN_PATH_1_0", "", TRUE);
  g_setenv("GST_REGISTRY_1_0", registry, TRUE);
}

// What a wait ended with: the awaited message, or an error (domain, code and text).
struct Outcome {
  // Stays GST_MESSAGE_UNKNOWN when the wait runs out of time, so Is() is then false for the
  // awaited type and for an error alike.
  GstMessageType type = GST_MESSAGE_UNKNOWN;
  GQuark errorDomain = 0;
  int errorCode = 0;
  std::string errorText;
  bool Is(GstMessageType expected) const { return type == expected; }
};

class Player {
 public:
  explicit Player(const std::string& uri)
      : playbin_(GST_ELEMENT(gst_object_ref_sink(gst_element_factory_make("playbin", nullptr)))) {
    // Each property gets a sink of its own, as an element can have only one parent.
    g_object_set(playbin_.get(), "uri", uri.c_str(), "audio-sink", SilentSink(), "video-sink",
                 SilentSink(), nullptr);
    bus_.reset(gst_element_get_bus(playbin_.get()));
  }
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;
  // GStreamer wants an element in the NULL state before its last reference goes; this body runs
  // before the members release theirs.
  ~Player() { gst_element_set_state(playbin_.get(), GST_STATE_NULL); }

  // ASYNC_DONE comes once the sinks have their first buffers, so VideoSize() has caps to read from
  // then on.
  Outcome Preroll() {
    gst_element_set_state(playbin_.get(), GST_STATE_PAUSED);
    return Wait(GST_MESSAGE_ASYNC_DONE);
  }
  // Call this after Preroll() has returned: the flushing seek prerolls the sinks again and posts a
  // new ASYNC_DONE, and one left on the bus from the first preroll would end this wait too early.
  Outcome SeekTo(GstClockTime position) {
    gst_element_seek_simple(playbin_.get(), GST_FORMAT_TIME,
                            static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
                            static_cast<gint64>(position));
    return Wait(GST_MESSAGE_ASYNC_DONE);
  }
  Outcome PlayToEnd() {
    gst_element_set_state(playbin_.get(), GST_STATE_PLAYING);
    return Wait(GST_MESSAGE_EOS);
  }
  std::optional<GstClockTime> Duration() const { return Query(gst_element_query_duration); }
  std::optional<GstClockTime> Position() const { return Query(gst_element_query_position); }

  // Width and height of the first video stream, once prerolled.
  std::optional<std::pair<int, int>> VideoSize() const {
    GstPad* raw = nullptr;
    // The signal hands over a new reference to the pad, or null when there is no video stream 0.
    g_signal_emit_by_name(playbin_.get(), "get-video-pad", 0, &raw);
    const GstPtr<GstPad> pad(raw);
    if (!pad) return std::nullopt;
    const std::unique_ptr<GstCaps, GstCapsUnref> caps(gst_pad_get_current_caps(pad.get()));
    if (!caps || gst_caps_is_empty(caps.get())) return std::nullopt;
    int width = 0;
    int height = 0;
    const GstStructure* structure = gst_caps_get_structure(caps.get(), 0);
    if (!gst_structure_get_int(structure, "width", &width) ||
        !gst_structure_get_int(structure, "height", &height)) {
      return std::nullopt;
    }
    return std::pair{width, height};
  }

 private:
  static GstElement* SilentSink() {
    GstElement* sink = gst_element_factory_make("fakesink", nullptr);
    // Without clock synchronisation buffers are consumed as fast as they are decoded, so media
    // that plays for longer than kWaitLimit can still reach its end in time.
    g_object_set(sink, "sync", FALSE, nullptr);
    return sink;
  }

  template <typename QueryFunction>
  std::optional<GstClockTime> Query(QueryFunction query) const {
    gint64 value = 0;
    // An unknown time is reported as -1, which the cast below would turn into a huge unsigned
    // number.
    if (!query(playbin_.get(), GST_FORMAT_TIME, &value) || value < 0) return std::nullopt;
    return static_cast<GstClockTime>(value);
  }

  Outcome Wait(GstMessageType awaited) {
    // Messages of other types that come first are discarded. Errors are in the mask so that a
    // failure ends the wait at once instead of after kWaitLimit; null means that the time ran out.
    const std::unique_ptr<GstMessage, GstMessageUnref> message(gst_bus_timed_pop_filtered(
        bus_.get(), kWaitLimit, static_cast<GstMessageType>(awaited | GST_MESSAGE_ERROR)));
    Outcome outcome;
    if (!message) return outcome;
    outcome.type = GST_MESSAGE_TYPE(message.get());
    if (outcome.type == GST_MESSAGE_ERROR) {
      GError* raw = nullptr;
      gst_message_parse_error(message.get(), &raw, nullptr);
      const std::unique_ptr<GError, GErrorFree> error(raw);
      outcome.errorDomain = error->domain;
      outcome.errorCode = error->code;
      outcome.errorText = error->message;
    }
    return outcome;
  }

  GstPtr<GstElement> playbin_;
  GstPtr<GstBus> bus_;
};

// Runs a gst-launch style description that ends in a filesink to its end; true when it got
// there without an error.
inline bool RunToEnd(const std::string& description) {
  GError* raw = nullptr;
  GstElement* floating = gst_parse_launch(description.c_str(), &raw);
  const std::unique_ptr<GError, GErrorFree> error(raw);
  if (floating == nullptr) return false;
  const GstPtr<GstElement> pipeline(GST_ELEMENT(gst_object_ref_sink(floating)));
  // gst_parse_launch can return an element and an error together, so the element gets its owner
  // before the error is looked at.
  if (error) return false;
  gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
  const GstPtr<GstBus> bus(gst_element_get_bus(pipeline.get()));
  const std::unique_ptr<GstMessage, GstMessageUnref> message(gst_bus_timed_pop_filtered(
      bus.get(), kWaitLimit, static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR)));
  // Done after success, error and timeout alike. Leaving PLAYING for NULL also makes the filesink
  // close its file, so the caller can read it as soon as this returns.
  gst_element_set_state(pipeline.get(), GST_STATE_NULL);
  return message && GST_MESSAGE_TYPE(message.get()) == GST_MESSAGE_EOS;
}

}  // namespace arbora::media_test
