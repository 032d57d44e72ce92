/*
 * Reads and writes a document's text and file name under the two keys of its StoredDocument; both
 * changes of a save or a clear go into one store update.
 */
#include "commands/stored_document.hpp"

#include "app/store.hpp"

namespace corvane {

std::expected<void, std::string> StoredDocument::save(Store& store, const std::string& text,
                                                      const std::string& file_name) const {
  return store.update([&](nlohmann::json& data) {
    data[text_key] = text;
    data[name_key] = file_name;
  });
}

std::expected<void, std::string> StoredDocument::clear(Store& store) const {
  return store.update([&](nlohmann::json& data) {
    // Erasing a key that is not there does nothing, so clearing twice is fine.
    data.erase(text_key);
    data.erase(name_key);
  });
}

std::optional<std::string> StoredDocument::text(Store& store) const {
  return store.get_string(text_key);
}

std::optional<std::string> StoredDocument::file_name(Store& store) const {
  return store.get_string(name_key);
}

}  // namespace corvane
