// The rules of ChooseProfile. Each kind of terminal gets its own function:
// GNU screen, tmux, the Linux console, and every other terminal; what they
// share (answers about sync and the keyboard) is applied to all.
#include "terminal/profile/profile_choice.hpp"

#include <algorithm>
#include <optional>
#include <string_view>

namespace qm {

namespace {

// Terminals that, once they name themselves in XTVERSION, are known to
// scroll with SU/SD inside margins and to have the ?1049 alternate screen.
constexpr std::string_view KnownByVersion[] = {
    "XTerm", "kitty", "VTE", "tmux", "foot", "WezTerm", "iTerm2", "mintty", "Konsole", "ghostty",
};
// DA2 types of the VT420 and later, whose repertoire has SU and SD.
constexpr unsigned ScrollingDa2Types[] = {41, 64, 65};

constexpr unsigned Da2Screen = 83;
constexpr unsigned Da2Tmux = 84;

bool SameLetters(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    return lower(x) == lower(y);
  });
}

// The name at the head of an XTVERSION text: "XTerm(379)", "tmux 3.3a".
std::string_view VersionName(std::string_view version) {
  const size_t end = version.find_first_of(" (");
  return version.substr(0, end);
}

std::optional<std::string_view> KnownTerminal(const TerminalAnswers& answers) {
  const std::string_view name = VersionName(answers.version);
  for (std::string_view known : KnownByVersion) {
    if (SameLetters(name, known)) return known;
  }
  return std::nullopt;
}

bool AnswersScrollUpDown(const TerminalAnswers& answers) {
  if (KnownTerminal(answers)) return true;
  return answers.da2Type &&
         std::ranges::find(ScrollingDa2Types, *answers.da2Type) != std::end(ScrollingDa2Types);
}

std::optional<unsigned> CapabilityNumber(const TerminalAnswers& answers, const std::string& name) {
  const auto found = answers.capabilities.find(name);
  if (found == answers.capabilities.end() || found->second.empty() || found->second.size() > 9) {
    return std::nullopt;
  }
  unsigned value = 0;
  for (char c : found->second) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return value;
}

// The colours TERM has by its terminfo or, failing that, by its
// conventional name; 0 when nothing tells.
unsigned NamedColours(const TerminalEnvironment& environment) {
  if (environment.terminfo.found) return static_cast<unsigned>(environment.terminfo.colours);
  return environment.term.find("256color") != std::string::npos ? 256 : 0;
}

// The terminal's own answer first.
unsigned ColourCount(const TerminalAnswers& answers, const TerminalEnvironment& environment) {
  return CapabilityNumber(answers, "colors").value_or(NamedColours(environment));
}

std::string NameOf(const std::string& term) {
  if (term.empty()) return "no TERM";
  return "TERM=" + (IsTerminalName(term) ? term : std::string("?"));
}

ColourMode ModeForColours(unsigned colours) {
  return colours >= 256 ? ColourMode::Indexed256 : ColourMode::Basic16;
}

// Why the terminal has 24-bit colour, or nothing if it has not. A read-back
// that lost the colour outweighs every name.
std::optional<std::string> DirectEvidence(const TerminalAnswers& answers,
                                          const TerminalEnvironment& environment) {
  if (answers.sgrReadBackDirect) return "24-bit read-back";
  if (answers.sgrReadBackSeen) return std::nullopt;
  if (answers.HasCapability("RGB")) return "XTGETTCAP RGB";
  if (answers.HasCapability("Tc")) return "XTGETTCAP Tc";
  if (environment.terminfo.rgb) return "terminfo RGB";
  if (environment.colourTerm == "truecolor" || environment.colourTerm == "24bit") {
    return "COLORTERM=" + environment.colourTerm;
  }
  return std::nullopt;
}

bool LinuxConsole(const TerminalAnswers& answers, const TerminalEnvironment& environment) {
  if (!environment.term.starts_with("linux")) return false;
  const bool da1Vt102 = answers.da1Seen && answers.da1Params == std::vector<unsigned>{6};
  const bool otherTerminal =
      answers.da2Type || !answers.version.empty() || (answers.da1Seen && !da1Vt102);
  if (otherTerminal) return false;
  return environment.term == "linux" || da1Vt102;
}

TerminalProfile ForScreen(const TerminalEnvironment& environment) {
  TerminalProfile profile;
  const TerminfoFacts& info = environment.terminfo;
  const unsigned colours = NamedColours(environment);
  // screen misreads 38;2, whatever COLORTERM it inherited.
  profile.colourMode = ModeForColours(colours);
  profile.brightBackground = colours >= 16;
  profile.scrollMethod = info.scrollForward && info.scrollReverse ? ScrollMethod::ScrollUpDown
                                                                  : ScrollMethod::LineFeed;
  profile.backgroundColourErase = info.backgroundColourErase;
  profile.reason =
      "GNU screen, " + NameOf(environment.term) + ", " + std::to_string(colours) + " colours";
  return profile;
}

TerminalProfile ForTmux(const TerminalEnvironment& environment) {
  TerminalProfile profile;
  profile.scrollMethod = ScrollMethod::ScrollUpDown;
  profile.alternateScreen = true;
  profile.backgroundColourErase = environment.terminfo.backgroundColourErase;
  const std::optional<TmuxClient>& client = environment.tmuxClient;
  const TerminfoFacts& clientInfo = environment.tmuxClientTerminfo;
  if (!client) {
    profile.colourMode = ColourMode::Indexed256;
    profile.reason = "tmux, its client unknown";
  } else if (client->Has("RGB")) {
    profile.colourMode = ColourMode::Direct;
    profile.reason = "tmux, client " + client->termName + " with RGB";
  } else if (clientInfo.found) {
    profile.colourMode = ModeForColours(static_cast<unsigned>(clientInfo.colours));
    profile.reason =
        "tmux, client " + client->termName + ", " + std::to_string(clientInfo.colours) + " colours";
  } else {
    profile.colourMode = ColourMode::Indexed256;
    profile.reason = "tmux, client " + client->termName + " not in terminfo";
  }
  profile.brightBackground = profile.colourMode != ColourMode::Basic16;
  return profile;
}

TerminalProfile ForLinuxConsole(const TerminalEnvironment& environment) {
  TerminalProfile profile;
  profile.linuxConsole = true;
  profile.colourMode = ColourMode::Palette;
  profile.paletteSetter = PaletteSetter::LinuxConsole;
  // The console ignores SU/SD, has no alternate screen and no bright paper.
  profile.scrollMethod = ScrollMethod::LineFeed;
  profile.backgroundColourErase = environment.terminfo.backgroundColourErase;
  profile.brightInkIsBold = true;
  // Until the host learns it is the VGA text console (ApplyConsoleKind).
  profile.repaintAfterPalette = true;
  profile.reason = "the Linux console, " + NameOf(environment.term);
  return profile;
}

std::string AnswersSummary(const TerminalAnswers& answers) {
  if (const auto known = KnownTerminal(answers)) return "answers: " + std::string(*known);
  if (!answers.version.empty()) return "answers: " + std::string(VersionName(answers.version));
  if (answers.da2Type) return "answers: DA2 " + std::to_string(*answers.da2Type);
  return answers.da1Seen ? "answers: DA1 only" : "no answers";
}

TerminalProfile ForTerminal(const TerminalAnswers& answers,
                            const TerminalEnvironment& environment) {
  TerminalProfile profile;
  const TerminfoFacts& info = environment.terminfo;
  const unsigned colours = ColourCount(answers, environment);
  const std::optional<std::string> direct = DirectEvidence(answers, environment);
  // A palette set that a kill leaves behind is worth it only on the
  // terminal's own word that it takes one, not on its name's.
  const bool osc4 = info.canChangeColours && info.initialiseColourOsc4 && colours >= 256 &&
                    answers.capabilities.contains("initc");
  std::string colourWhy;
  if (direct) {
    profile.colourMode = ColourMode::Direct;
    colourWhy = *direct;
  } else if (osc4) {
    profile.colourMode = ColourMode::Palette;
    profile.paletteSetter = PaletteSetter::Osc4;
    colourWhy = "OSC 4 by initc, answered";
  } else {
    profile.colourMode = ModeForColours(colours);
    colourWhy = colours == 0 ? "colours unknown" : std::to_string(colours) + " colours";
  }
  profile.brightBackground = direct || colours >= 16;
  const bool known = KnownTerminal(answers).has_value();
  profile.scrollMethod = AnswersScrollUpDown(answers) || (info.scrollForward && info.scrollReverse)
                             ? ScrollMethod::ScrollUpDown
                             : ScrollMethod::LineFeed;
  profile.alternateScreen = known || info.alternateScreen;
  profile.backgroundColourErase = info.backgroundColourErase;
  profile.reason = AnswersSummary(answers) + ", " + NameOf(environment.term) + ", " + colourWhy;
  return profile;
}

enum class Between : unsigned char { Nothing, Screen, Tmux };

// The nearest multiplexer answers DA2 for itself; without an answer, the
// variables each sets in its windows tell (screen inside tmux keeps TMUX).
Between Multiplexer(const TerminalAnswers& answers, const TerminalEnvironment& environment) {
  if (answers.da2Type == Da2Screen) return Between::Screen;
  if (answers.da2Type == Da2Tmux || SameLetters(VersionName(answers.version), "tmux")) {
    return Between::Tmux;
  }
  if (answers.da2Type || !answers.version.empty()) return Between::Nothing;
  if (environment.inTmux) return Between::Tmux;
  return environment.inScreen ? Between::Screen : Between::Nothing;
}

}  // namespace

TerminalProfile ChooseProfile(const TerminalAnswers& answers,
                              const TerminalEnvironment& environment) {
  TerminalProfile profile;
  switch (Multiplexer(answers, environment)) {
    case Between::Screen:
      profile = ForScreen(environment);
      break;
    case Between::Tmux:
      profile = ForTmux(environment);
      break;
    case Between::Nothing:
      profile = LinuxConsole(answers, environment) ? ForLinuxConsole(environment)
                                                   : ForTerminal(answers, environment);
      break;
  }
  profile.synchronizedOutput = answers.syncMode == 1u || answers.syncMode == 2u;
  profile.kittyKeyboard = answers.kittyFlags.has_value();
  return profile;
}

bool StringQueriesAreSafe(const TerminalEnvironment& environment) {
  const bool screen = environment.inScreen && !environment.inTmux;
  return !screen && !environment.term.starts_with("linux");
}

}  // namespace qm
