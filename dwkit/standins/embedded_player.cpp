/*
 * Implements the notices and module lookup of the embedded player model. `notify` wraps a type and
 * position in a fresh event and dispatches it on the player, while modules are stored by name and
 * handed out according to the interface kind.
 */
#include "dwkit/standins/embedded_player.h"

namespace dw::standins {

EmbeddedPlayerEvent::EmbeddedPlayerEvent(std::string type, rt::Value position)
    : rt::EventBase(std::move(type)), m_position(std::move(position)) {}

std::shared_ptr<rt::EventBase> EmbeddedPlayerEvent::clone() const {
  return std::make_shared<EmbeddedPlayerEvent>(type(), m_position);
}

std::string EmbeddedPlayerEvent::toString() const {
  return "[EmbeddedPlayerEvent type=" + type() + " position=" + m_position.toString() + "]";
}

void EmbeddedVideoPlayer::notify(const std::string& type, rt::Value position) {
  dispatchEvent(std::make_shared<EmbeddedPlayerEvent>(type, std::move(position)));
}

std::shared_ptr<measurement::MediaVideoPlayer> EmbeddedPlayer::getModule(
    std::string_view name) const {
  // Checked first, so a module stored on a Menu player is still not handed out.
  if (!hasGetModule())
    return nullptr;
  auto it = m_modules.find(name);
  return it == m_modules.end() ? nullptr : it->second;
}

void EmbeddedPlayer::setModule(const std::string& name,
                               std::shared_ptr<EmbeddedPlayerModule> module) {
  m_modules[name] = std::move(module);
}

}  // namespace dw::standins
