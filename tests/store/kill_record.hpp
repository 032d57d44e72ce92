// The records the store kill test saves: large enough that a write takes several
// system calls, and checkable on their own (the text is derived from the numbers).
#pragma once
#include <nlohmann/json.hpp>
#include <string>

namespace corvane::testing {

inline std::string kill_payload(int writer, long seq) {
  std::string out;
  for (int i = 0; i < 2000; ++i) out += std::to_string(writer * 7919 + seq * 31 + i) + ",";
  return out;
}

inline nlohmann::json kill_record(int writer, long seq) {
  return {{"writer", writer}, {"seq", seq}, {"payload", kill_payload(writer, seq)}};
}

// True when `record` is exactly one that a writer saved.
inline bool is_saved_record(const nlohmann::json& record) {
  if (!record.is_object() || !record.contains("writer") || !record.contains("seq")) return false;
  if (!record["writer"].is_number_integer() || !record["seq"].is_number_integer()) return false;
  return record == kill_record(record["writer"].get<int>(), record["seq"].get<long>());
}

}  // namespace corvane::testing
