// The one place the core keeps the widget layer that a program installed
// (core/widgetlayer.h); the layer itself is core/gui/widgethooks.cpp.

#include "core/widgetlayer.h"

namespace {

// Constant-initialized: empty until the program's main installs a layer.
t_widgetLayer g_layer;
bool g_installed = false;

}  // namespace

void installWidgetLayer(const t_widgetLayer& layer) {
  g_layer = layer;
  g_installed = true;
}

const t_widgetLayer* widgetLayer() { return g_installed ? &g_layer : nullptr; }
