/*
 * Looks up capability strings in a terminal description, expands them and sends the resulting
 * bytes to the sink. Both colour changes go through capability_bytes and share one set of
 * variables, so a value that an uppercase %P stores in one call can be read in a later one. A
 * missing capability yields false, while a failed expansion or write yields an error.
 */
#include "harness/terminal/sequence_terminal.h"

#include <utility>

namespace harness {

namespace {

// An expansion failure ends the operation like an output error would.
platform::Error expansion_failure(platform::Error error) {
  error.kind = platform::ErrorKind::other;
  return error;
}

}  // namespace

platform::Result<std::string> capability_bytes(std::string_view capability,
                                               std::span<const CapabilityParameter> parameters,
                                               ExpansionVariables& variables) {
  platform::Result<std::string> expanded = expand_capability(capability, parameters, variables);
  if (!expanded) return std::move(expanded).error();
  // Padding goes last, because the expansion can itself produce the digits of a delay.
  return strip_padding(*expanded);
}

const std::string* reset_capability(const TerminalDescription& description) {
  for (std::string_view name : {"sgr0", "sgr", "op"}) {
    if (const std::string* capability = description.string_capability(name)) return capability;
  }
  return nullptr;
}

SequenceTerminal::SequenceTerminal(TerminalSink& sink, TerminalDescription description)
    : sink_(sink), description_(std::move(description)) {
  // Unless all three capabilities are there the count stays 0, and set_foreground then refuses
  // every colour.
  const std::uint32_t* colours = description_.number_capability("colors");
  if (colours != nullptr && description_.string_capability("setaf") != nullptr &&
      description_.string_capability("setab") != nullptr) {
    colour_count_ = *colours;
  }
}

platform::Status SequenceTerminal::write(std::string_view bytes) {
  return sink_.write(bytes);
}

platform::Status SequenceTerminal::flush() {
  return sink_.flush();
}

platform::Result<bool> SequenceTerminal::set_foreground(unsigned colour) {
  // A bright colour the terminal lacks falls back to its normal form.
  if (colour >= 8 && colour < 16 && colour >= colour_count_) colour -= 8;
  // With 8 colours, 12 has become 4 by now and passes, while 200 was left as it is and is refused
  // here.
  if (colour >= colour_count_) return false;
  const std::string* setaf = description_.string_capability("setaf");
  if (setaf == nullptr) return false;
  const CapabilityParameter parameter = static_cast<std::int32_t>(colour);
  platform::Result<std::string> bytes =
      capability_bytes(*setaf, std::span(&parameter, 1), variables_);
  if (!bytes) return expansion_failure(std::move(bytes).error());
  if (platform::Status written = sink_.write(*bytes); !written) return std::move(written).error();
  return true;
}

platform::Result<bool> SequenceTerminal::reset_colour() {
  const std::string* reset = reset_capability(description_);
  if (reset == nullptr) return false;
  platform::Result<std::string> bytes = capability_bytes(*reset, {}, variables_);
  if (!bytes) return expansion_failure(std::move(bytes).error());
  if (platform::Status written = sink_.write(*bytes); !written) return std::move(written).error();
  return true;
}

}  // namespace harness
