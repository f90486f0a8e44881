// WebKitGTK's DMA-BUF renderer leaves windows blank with NVIDIA's proprietary driver. There the
// renderer is switched off through WebKit's own WEBKIT_DISABLE_DMABUF_RENDERER, unless the user
// has set that variable either way. Nowhere else: without it a locked pointer freezes the picture,
// and the renderer draws fine without a GPU render node (virtual displays, containers).
#pragma once

namespace arbora {

struct RendererFacts {
  bool userChoseRenderer = false;
  bool nvidiaProprietaryDriver = false;
};

bool ShouldDisableDmabufRenderer(const RendererFacts& facts);

// Reads the facts of this machine and sets the variable when it should; before any web view.
void ApplyDmabufRendererWorkaround();

}  // namespace arbora
