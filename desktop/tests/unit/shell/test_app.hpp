#pragma once

// A small application on the fake back-end for the shell's tests.

#include <string>
#include <string_view>
#include <vector>

#include "tavro/runtime/app.hpp"
#include "tavro/runtime/plugin.hpp"
#include "tavro/runtime/window.hpp"

namespace tavro::test {

// Builds an application with these plug-ins; fails the test when it cannot.
runtime::AppHandle make_app(std::vector<runtime::Plugin> plugins = {});

// The main window's web view of that application.
runtime::Webview main_webview(const runtime::AppHandle& app);

// Adds a line to the fake back-end's event record.
void note(std::string event);

// The recorded events that begin with one of the prefixes, in order.
std::vector<std::string> events_with(std::vector<std::string_view> prefixes);

}  // namespace tavro::test
