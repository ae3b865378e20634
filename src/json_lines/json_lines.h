// The console's --json lines: every event and each of its fields, defined once. The console
// writes its lines through these types (cli/json_events) and a station reads its sessions'
// lines through them (station/station_row), so both use the same names and the same types.
//
// A line is one JSON object: "event" (the event's name) first, then the event's fields in the
// order listed here. Every field is written, except those marked kWhenSet, which appear only
// when they have a value. Reading is lenient, as it must be for another process's output: a
// field that is missing or not of its type is left empty, and a line that names no event here
// is no event. Nothing but the fields listed here is read.
//
//   phase     phase                        a step on the line (kPhases)
//   page      page, pages, resends, rejects, resend
//             before each page goes out: page n of pages; resends: how often this page went
//             out again after a "@" answer; rejects: the "@" answers of the session so far;
//             resend (only when true): resends > 0
//   message   caption, text, icon          a message box ("none", "warning", "information")
//   bootloader  version                    the boot loader's version reply, once accepted
//   outcome   outcome, failure, status     how the session ended, why it failed ("" when it did
//                                          not), and the exit status that stands for it
//   info      text                         a line the console would have printed
//   firmware  version, file, sha256, bytes, signer, key_id, public_key
//             the firmware the session sends, as its check read and accepted it; signer,
//             key_id and public_key "" when it is not signed
//   advice    text                         what to do before this update can work
//   port-used port, device, kept           the port the session updates, before it begins: the
//                                          COM number its texts name it by, the device behind
//                                          it, whether the port map keeps that number (false:
//                                          a number for this run only)
//   port      port, device, description, mark, checked     --list-ports, one per port
//   version   program, version, product    --version
//   result    status, outcome, message     last: the exit status and what it means (kResult*);
//                                          message (only when set): why it did not start
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace json_lines {

using Json = nlohmann::ordered_json;

// The steps of a session on the line, as the "phase" event names them.
inline constexpr char kPhaseWakeUp[] = "wake-up";
inline constexpr char kPhaseWaiting[] = "waiting";
inline constexpr std::array<std::string_view, 6> kPhases = {
    kPhaseWakeUp, kPhaseWaiting, "identification", "version", "ready", "end marker"};

// What the "result" event's outcome says.
inline constexpr char kResultUpdated[] = "updated";
inline constexpr char kResultFailed[] = "failed";
inline constexpr char kResultNotStarted[] = "not started";
inline constexpr char kResultInterrupted[] = "interrupted";
inline constexpr char kResultCancelled[] = "cancelled";  // --wait-limit ran out (status 1)
inline constexpr char kResultPortsListed[] = "ports listed";

enum class Presence { kAlways, kWhenSet };

// One field of an event: its key in the line and the member that holds it.
template <class Event, class T>
struct Field {
  const char* name;
  std::optional<T> Event::*member;
  Presence presence;
};

template <class Event, class T>
constexpr Field<Event, T> F(const char* name, std::optional<T> Event::*member,
                            Presence presence = Presence::kAlways) {
  return {name, member, presence};
}

struct Phase {
  static constexpr char kName[] = "phase";
  std::optional<std::string> phase;
  static constexpr auto Fields() { return std::tuple{F("phase", &Phase::phase)}; }
};

struct Page {
  static constexpr char kName[] = "page";
  std::optional<int> page;
  std::optional<int> pages;
  std::optional<int> resends;
  std::optional<int> rejects;
  std::optional<bool> resend;
  static constexpr auto Fields() {
    return std::tuple{F("page", &Page::page), F("pages", &Page::pages),
                      F("resends", &Page::resends), F("rejects", &Page::rejects),
                      F("resend", &Page::resend, Presence::kWhenSet)};
  }
};

struct Message {
  static constexpr char kName[] = "message";
  std::optional<std::string> caption;
  std::optional<std::string> text;
  std::optional<std::string> icon;
  static constexpr auto Fields() {
    return std::tuple{F("caption", &Message::caption), F("text", &Message::text),
                      F("icon", &Message::icon)};
  }
};

struct BootLoader {
  static constexpr char kName[] = "bootloader";
  std::optional<std::string> version;
  static constexpr auto Fields() { return std::tuple{F("version", &BootLoader::version)}; }
};

struct Outcome {
  static constexpr char kName[] = "outcome";
  std::optional<std::string> outcome;
  std::optional<std::string> failure;
  std::optional<int> status;
  static constexpr auto Fields() {
    return std::tuple{F("outcome", &Outcome::outcome), F("failure", &Outcome::failure),
                      F("status", &Outcome::status)};
  }
};

struct Info {
  static constexpr char kName[] = "info";
  std::optional<std::string> text;
  static constexpr auto Fields() { return std::tuple{F("text", &Info::text)}; }
};

struct Firmware {
  static constexpr char kName[] = "firmware";
  std::optional<std::string> version;
  std::optional<std::string> file;
  std::optional<std::string> sha256;
  std::optional<std::int64_t> bytes;
  std::optional<std::string> signer;
  std::optional<std::string> keyId;
  std::optional<std::string> publicKey;
  static constexpr auto Fields() {
    return std::tuple{F("version", &Firmware::version), F("file", &Firmware::file),
                      F("sha256", &Firmware::sha256),   F("bytes", &Firmware::bytes),
                      F("signer", &Firmware::signer),   F("key_id", &Firmware::keyId),
                      F("public_key", &Firmware::publicKey)};
  }
};

struct Advice {
  static constexpr char kName[] = "advice";
  std::optional<std::string> text;
  static constexpr auto Fields() { return std::tuple{F("text", &Advice::text)}; }
};

struct PortUsed {
  static constexpr char kName[] = "port-used";
  std::optional<int> port;
  std::optional<std::string> device;
  std::optional<bool> kept;
  static constexpr auto Fields() {
    return std::tuple{F("port", &PortUsed::port), F("device", &PortUsed::device),
                      F("kept", &PortUsed::kept)};
  }
};

struct Port {
  static constexpr char kName[] = "port";
  std::optional<int> port;
  std::optional<std::string> device;
  std::optional<std::string> description;
  std::optional<std::string> mark;
  std::optional<bool> checked;
  static constexpr auto Fields() {
    return std::tuple{F("port", &Port::port), F("device", &Port::device),
                      F("description", &Port::description), F("mark", &Port::mark),
                      F("checked", &Port::checked)};
  }
};

struct Version {
  static constexpr char kName[] = "version";
  std::optional<std::string> program;
  std::optional<std::string> version;
  std::optional<std::string> product;
  static constexpr auto Fields() {
    return std::tuple{F("program", &Version::program), F("version", &Version::version),
                      F("product", &Version::product)};
  }
};

struct Result {
  static constexpr char kName[] = "result";
  std::optional<int> status;
  std::optional<std::string> outcome;
  std::optional<std::string> message;
  static constexpr auto Fields() {
    return std::tuple{F("status", &Result::status), F("outcome", &Result::outcome),
                      F("message", &Result::message, Presence::kWhenSet)};
  }
};

using Event = std::variant<Phase, Page, Message, BootLoader, Outcome, Info, Firmware, Advice,
                           PortUsed, Port, Version, Result>;

namespace detail {

// A value of the field's type, or nothing: integers only within their type's range.
template <class T>
std::optional<T> ValueOf(const Json& value) {
  if constexpr (std::is_same_v<T, std::string>) {
    if (value.is_string()) return value.get<std::string>();
  } else if constexpr (std::is_same_v<T, bool>) {
    if (value.is_boolean()) return value.get<bool>();
  } else {
    static_assert(std::is_integral_v<T>);
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<T>::max());
    if (value.is_number_unsigned()) {
      const auto n = value.get<std::uint64_t>();
      if (n <= kMax) return static_cast<T>(n);
    } else if (value.is_number_integer()) {
      const auto n = value.get<std::int64_t>();
      if (n >= std::numeric_limits<T>::min() && n <= std::numeric_limits<T>::max()) {
        return static_cast<T>(n);
      }
    }
  }
  return std::nullopt;
}

template <class E>
E ReadAs(const Json& line) {
  E event;
  std::apply(
      [&](const auto&... field) {
        auto one = [&](const auto& f) {
          const auto it = line.find(f.name);
          if (it == line.end()) return;
          using T = typename std::remove_reference_t<decltype(event.*(f.member))>::value_type;
          event.*(f.member) = ValueOf<T>(*it);
        };
        (one(field), ...);
      },
      E::Fields());
  return event;
}

template <std::size_t I = 0>
std::optional<Event> ReadNamed(std::string_view name, const Json& line) {
  if constexpr (I < std::variant_size_v<Event>) {
    using E = std::variant_alternative_t<I, Event>;
    if (name == E::kName) return Event(ReadAs<E>(line));
    return ReadNamed<I + 1>(name, line);
  } else {
    return std::nullopt;
  }
}

}  // namespace detail

// The line of an event: "event" first, then each field that has a value.
template <class E>
Json ToJson(const E& event) {
  Json line = {{"event", E::kName}};
  std::apply(
      [&](const auto&... field) {
        auto one = [&](const auto& f) {
          if (const auto& value = event.*(f.member)) line[f.name] = *value;
        };
        (one(field), ...);
      },
      E::Fields());
  return line;
}

// Writes the event as one line and flushes it, so that a reader at the other end of a pipe sees
// it at once. Texts that are not valid UTF-8 (a file name, say) are mended rather than refused.
template <class E>
void Write(std::ostream& out, const E& event) {
  out << ToJson(event).dump(-1, ' ', false, Json::error_handler_t::replace) << '\n'
      << std::flush;
}

// The event a line is: an object whose "event" names one of the events above. Its fields are
// read as described at the top; any other key is passed over.
inline std::optional<Event> Read(const Json& line) {
  if (!line.is_object()) return std::nullopt;
  const auto kind = line.find("event");
  if (kind == line.end() || !kind->is_string()) return std::nullopt;
  return detail::ReadNamed(kind->get<std::string>(), line);
}

// Each event's name with its fields' keys, in the order above.
inline std::vector<std::pair<std::string, std::vector<std::string>>> AllFields() {
  std::vector<std::pair<std::string, std::vector<std::string>>> all;
  auto add = [&](auto event) {
    std::vector<std::string> names;
    std::apply([&](const auto&... field) { (names.push_back(field.name), ...); },
               decltype(event)::Fields());
    all.emplace_back(decltype(event)::kName, std::move(names));
  };
  std::apply([&](auto... event) { (add(event), ...); },
             std::tuple<Phase, Page, Message, BootLoader, Outcome, Info, Firmware, Advice,
                        PortUsed, Port, Version, Result>());
  return all;
}

// What a line written as an event holds that the definition above does not: no event it
// defines, a key it does not list, a field missing (one not marked kWhenSet) or not of its
// type, a phase not in kPhases. Empty for a line that keeps to it.
inline std::vector<std::string> Deviations(const Json& line) {
  const std::optional<Event> event = Read(line);
  if (!event) return {"no event of the contract: " + line.dump()};
  std::vector<std::string> found;
  std::visit(
      [&](const auto& e) {
        using E = std::remove_cvref_t<decltype(e)>;
        std::vector<std::string> keys{"event"};
        std::apply(
            [&](const auto&... field) {
              auto one = [&](const auto& f) {
                keys.push_back(f.name);
                const bool present = line.contains(f.name);
                if (present && !(e.*(f.member))) {
                  found.push_back(std::string(E::kName) + "." + f.name + " is not of its type");
                } else if (!present && f.presence == Presence::kAlways) {
                  found.push_back(std::string(E::kName) + "." + f.name + " is missing");
                }
              };
              (one(field), ...);
            },
            E::Fields());
        for (const auto& [key, value] : line.items()) {
          if (std::find(keys.begin(), keys.end(), key) == keys.end()) {
            found.push_back(std::string(E::kName) + " has no field " + key);
          }
        }
        if constexpr (std::is_same_v<E, Phase>) {
          if (e.phase && std::find(kPhases.begin(), kPhases.end(), *e.phase) == kPhases.end()) {
            found.push_back("no such phase: " + *e.phase);
          }
        }
      },
      *event);
  return found;
}

}  // namespace json_lines
