// The demo page: drives the window through the host's page messages and shows what it hears.
"use strict";

const webview = window.chrome && window.chrome.webview;
const log = document.getElementById("log");

function show(text) {
  const item = document.createElement("li");
  item.textContent = text;
  log.prepend(item);
}

function post(message) {
  if (webview) webview.postMessage(JSON.stringify(message));
}

document.getElementById("origin").textContent = "Served from " + location.origin + "/";
const fromBundle = document.getElementById("from-bundle");
fromBundle.textContent = "style.css and app.js: served from www/assets.dat";
fromBundle.className = "ok";

fetch("app.js", { headers: { Range: "bytes=0-15" } })
  .then(async (response) => {
    const text = await response.text();
    const range = document.getElementById("range");
    range.textContent = `Range request: ${response.status} ${response.headers.get("Content-Range")} "${text}"`;
    range.className = response.status === 206 ? "ok" : "";
  });

for (const button of document.querySelectorAll("button[data-message]")) {
  button.addEventListener("click", () => post(JSON.parse(button.dataset.message)));
}

document.getElementById("element-fullscreen").addEventListener("click", () => {
  if (document.fullscreenElement) document.exitFullscreen();
  else document.documentElement.requestFullscreen();
});

const sound = new Audio("media/chime.wav");
document.getElementById("play-sound").addEventListener("click", () => {
  sound.currentTime = 0;
  sound.play().catch((error) => show("sound: " + error));
});

document.getElementById("echo").addEventListener("click", () => {
  post({ type: "extension-message", componentId: "echo", messageId: "echo", asyncId: 1, params: ["hello", 42, true] });
});

if (webview) {
  webview.addEventListener("message", (event) => show(JSON.stringify(event.data)));
  post({ type: "wrapper-init" });
} else {
  show("window.chrome.webview is missing: not running inside Arbora?");
}
