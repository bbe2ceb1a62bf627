/*
 * Builds the program and the parameter string that launch a downloaded installer, in one of two
 * shapes by installer kind. For an msi package the program is msiexec, and the package path, mode
 * switch, caller extras and relaunch properties are joined into one line. For an nsis executable
 * the installer itself runs with its own switches. Arguments meant for the relaunched app are
 * escaped per kind before joining.
 */
#include "tavro/runtime/updater/installer_command.hpp"

#include <vector>

#include "tavro/runtime/text.hpp"

namespace tavro::runtime::updater {
namespace {

// Items are joined with single spaces. An empty item that is not first still adds its separator,
// so callers leave empty switches out.
std::string join(const std::vector<std::string>& items) {
    std::string text;
    for (const auto& item : items) {
        if (!text.empty()) text += ' ';
        text += item;
    }
    return text;
}

void append(std::vector<std::string>& items, std::span<const std::string> more) {
    items.insert(items.end(), more.begin(), more.end());
}

// basic_ui has no nsis switch; nsis_parameters drops the empty result.
std::string_view nsis_switch(InstallMode mode) {
    switch (mode) {
        case InstallMode::basic_ui:
            return {};
        case InstallMode::quiet:
            return "/S";
        case InstallMode::passive:
            return "/P";
    }
    return {};
}

std::string_view msi_switch(InstallMode mode) {
    switch (mode) {
        case InstallMode::basic_ui:
            return "/qb+";
        case InstallMode::quiet:
            return "/quiet";
        case InstallMode::passive:
            return "/passive";
    }
    return {};
}

std::string quadruple_quotes(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (c == '"') {
            out += "\"\"\"\"";
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

std::string quote_nsis_argument(std::string_view argument) {
    // "/" is quoted too, so that the installer does not take the argument for one of its switches.
    const bool quote = argument.empty() || argument.find_first_of(" \t/") != std::string_view::npos;
    std::string out;
    if (quote) out += '"';
    // Counts the run of backslashes just written, so that a following quote, or the closing quote,
    // knows how many to double.
    std::size_t backslashes = 0;
    for (const char c : argument) {
        if (c == '\\') {
            ++backslashes;
        } else {
            // Backslashes before a quote are doubled, and the quote gets one of its own.
            if (c == '"') out.append(backslashes + 1, '\\');
            backslashes = 0;
        }
        out += c;
    }
    if (quote) {
        out.append(backslashes, '\\');
        out += '"';
    }
    return out;
}

// Example: -key=a b becomes -key=""a b"", which keeps the name outside the quotes. a"b becomes
// ""a""""b"", with its quote written four times.
std::string escape_msi_argument(std::string_view argument) {
    if (argument.empty()) return "\"\"\"\"";
    if (argument.find_first_of(" \"") == std::string_view::npos) return std::string(argument);
    const std::size_t equals = argument.find('=');
    if (argument.starts_with('-') && equals != std::string_view::npos) {
        return quadruple_quotes(argument.substr(0, equals + 1)) + "\"\"" +
               quadruple_quotes(argument.substr(equals + 1)) + "\"\"";
    }
    return "\"\"" + quadruple_quotes(argument) + "\"\"";
}

std::string nsis_parameters(InstallMode mode, std::span<const std::string> arguments,
                            std::span<const std::string> extra_arguments) {
    std::vector<std::string> items;
    if (const auto flag = nsis_switch(mode); !flag.empty()) items.emplace_back(flag);
    items.emplace_back("/UPDATE");
    if (mode != InstallMode::basic_ui) items.emplace_back("/R");
    items.emplace_back("/ARGS");
    // Only the app's arguments are quoted; extra_arguments reach the installer as given.
    for (const auto& argument : arguments) items.push_back(quote_nsis_argument(argument));
    append(items, extra_arguments);
    return join(items);
}

std::string msi_parameters(InstallMode mode, const std::filesystem::path& package,
                           std::span<const std::string> arguments, std::span<const std::string> extra_arguments) {
    std::vector<std::string> escaped;
    for (const auto& argument : arguments) escaped.push_back(escape_msi_argument(argument));
    // The package path is quoted: the user's temporary folder may hold spaces.
    std::vector<std::string> items{"/i", "\"" + path_to_utf8(package) + "\"", std::string(msi_switch(mode)),
                                   "/promptrestart"};
    append(items, extra_arguments);
    // These properties follow the extras. LAUNCHAPPARGS holds every escaped app argument, joined
    // and wrapped in one pair of quotes.
    items.emplace_back("AUTOLAUNCHAPP=True");
    items.push_back("LAUNCHAPPARGS=\"" + join(escaped) + "\"");
    return join(items);
}

// Without a system root the bare name is returned. Otherwise C:\Windows gives
// C:\Windows\System32\msiexec.exe.
std::filesystem::path msiexec_path(std::optional<std::string_view> system_root) {
    if (!system_root) return "msiexec.exe";
    return path_from_utf8(std::string(*system_root) + "\\System32\\msiexec.exe");
}

InstallerCommand installer_command(InstallerKind kind, const std::filesystem::path& installer, InstallMode mode,
                                   std::span<const std::string> arguments, std::span<const std::string> extra_arguments,
                                   std::optional<std::string_view> system_root) {
    // For msi the installer path becomes a parameter of msiexec; every other kind runs the
    // installer itself.
    if (kind == InstallerKind::msi) {
        return {msiexec_path(system_root), msi_parameters(mode, installer, arguments, extra_arguments)};
    }
    return {installer, nsis_parameters(mode, arguments, extra_arguments)};
}

}  // namespace tavro::runtime::updater
