// Names of the user messages between the browser module (UI process) and the page extension
// (web process).
#pragma once

namespace arbora::page_channel {

// Web process to UI process: "(ssms)", the posting frame's URI, the security origin of its
// document ("null" when opaque) and the text when it was a string.
inline constexpr const char* kPostMessage = "arbora.post-message";
// Web process to UI process, no parameters: the main frame's document has loaded.
inline constexpr const char* kDomContentLoaded = "arbora.dom-content-loaded";
// Web process to UI process: "(s)", the main frame's URI; its page called window.close().
inline constexpr const char* kCloseRequest = "arbora.close-request";
// UI process to web process: "(s)", JSON for the main frame's chrome.webview.
inline constexpr const char* kPostJson = "arbora.post-json";
// UI process to web process: "(sams)", JSON for the main frame's chrome.webview and, for each
// additional object, the name of the folder of a directory handle or nothing for an empty entry.
inline constexpr const char* kPostJsonWithHandles = "arbora.post-json-with-handles";
// Web process to UI process: "(sbs)", the posting frame's URI, whether it is the main frame and
// the JSON request of a directory or file handle. Answered with "(s)", the JSON answer, and the
// descriptor of the file it opened, if any, in the message's file descriptor list.
inline constexpr const char* kFolderRequest = "arbora.folder-request";
// UI process to every web process: "(t)", how many bytes a save to the page's storage may still
// take on disk, 0 when the data folder takes no writes.
inline constexpr const char* kStorageRoom = "arbora.storage-room";
// Folder beside the browser module that holds the page extension and nothing else, since WebKit
// loads every library of that folder into the web process.
inline constexpr const char* kExtensionFolder = "arbora-webext";
// The app origin whose media the web process reads itself; the host serves the same origin.
inline constexpr const char* kAppOrigin = "arbora://app/";

}  // namespace arbora::page_channel
