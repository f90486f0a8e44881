// Media under the app origin: GStreamer cannot read a custom scheme by itself, so the web
// process registers a source element of ours that reads through the app's content rules.
#pragma once

#include <memory>
#include <string>

namespace arbora {

class MediaContent;

// The element's factory name.
inline constexpr const char* kAppMediaSourceName = "arboraappsrc";

// In the process that plays media (the web process): initialises GStreamer unless someone has,
// registers the source element for the scheme of the content's origin once, and points every
// source started from now on at `content`. False when GStreamer cannot start, or when the origin
// has another scheme than the one first registered. Thread: any.
bool RegisterAppMediaSource(std::shared_ptr<const MediaContent> content);

// In the browser process, before the web context starts a web process: adds the scheme of
// `origin` to WEBKIT_GST_ALLOWED_URI_PROTOCOLS, keeping what is there, as WebKit refuses media
// from any other scheme than its own. Thread: the UI thread, before other threads read the
// environment.
void AllowAppSchemeForMedia(const std::string& origin);

}  // namespace arbora
