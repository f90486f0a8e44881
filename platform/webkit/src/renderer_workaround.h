// WebKitGTK's DMA-BUF renderer leaves windows blank where no usable GPU render node exists
// (virtual displays, containers) and with NVIDIA's proprietary driver. There the renderer is
// switched off through WebKit's own WEBKIT_DISABLE_DMABUF_RENDERER, unless the user has set
// that variable either way.
#pragma once

namespace arbora {

struct RendererFacts {
  bool userChoseRenderer = false;
  bool hasRenderNode = false;
  bool nvidiaProprietaryDriver = false;
};

bool ShouldDisableDmabufRenderer(const RendererFacts& facts);

// Reads the facts of this machine and sets the variable when it should; before any web view.
void ApplyDmabufRendererWorkaround();

}  // namespace arbora
