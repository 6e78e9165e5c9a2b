/*
 * Keeps native extensions by id and opens contexts on them, wiring each new context to its own
 * notice channel on the registry's loop.
 */
#include "dwkit/runtime/extensions/extension_registry.h"

#include "dwkit/runtime/platform/errors.h"
#include "dwkit/runtime/extensions/internal/notice_channel.h"

namespace dw::rt {

ExtensionRegistry::ExtensionRegistry(Loop& loop) : m_loop(loop) {}

void ExtensionRegistry::add(const std::string& id, std::shared_ptr<NativeExtension> extension) {
  if (!extension) {
    throw InvalidArgumentError("Native extension is null.");
  }
  // An id already present gets the new extension; contexts opened before keep the former one
  // through their own shared pointer.
  m_extensions[id] = std::move(extension);
}

bool ExtensionRegistry::remove(const std::string& id) {
  return m_extensions.erase(id) > 0;
}

bool ExtensionRegistry::has(const std::string& id) const {
  return m_extensions.count(id) > 0;
}

std::shared_ptr<ExtensionContext> ExtensionRegistry::open(const std::string& id,
                                                          const std::string& contextType) {
  auto found = m_extensions.find(id);
  if (found == m_extensions.end()) {
    return nullptr;
  }
  auto channel = std::make_shared<internal::NoticeChannel>();
  channel->loop = &m_loop;
  channel->loopLife = m_loop.lifeToken();
  auto context = std::make_shared<ExtensionContext>(id, contextType, found->second, channel);
  channel->context = context;
  // Comes last: the extension may send notices from inside opened, and these need the channel's
  // loop, life token and context already set.
  found->second->opened(contextType, ExtensionNotifier(channel));
  return context;
}

}  // namespace dw::rt
