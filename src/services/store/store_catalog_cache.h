#pragma once
// The store catalogue cache, persisted through the preference store. The
// state creates it on first use; its loads come with the storefront.
#include <QString>
#include <functional>
#include <optional>

namespace kivora {

class StoreCatalogCache {
 public:
  using Reader = std::function<std::optional<QString>(const QString& key)>;
  using Writer = std::function<void(const QString& key, const QString& text)>;
  StoreCatalogCache(Reader reader, Writer writer) : reader_(std::move(reader)), writer_(std::move(writer)) {}

  // The persisted text under `key`; none while the store is not open.
  std::optional<QString> read(const QString& key) const { return reader_(key); }
  // Keeps `text` under `key`; nothing while the store is not open.
  void write(const QString& key, const QString& text) const { writer_(key, text); }

 private:
  Reader reader_;
  Writer writer_;
};

}  // namespace kivora
