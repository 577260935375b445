#pragma once
// What the variable store reaches above itself: the current map, the characters whose fields
// the character-property ids read and write, and the system values and strings. It is the
// variable_world member of the engine's services: engine/game installs the map world's
// (MapVariableWorld), which passes the system values and strings on to the one below it
// (IdleMapWorld). The game's random generator and the common-event list sit below this layer
// and are called directly.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

// The fields of one character (a map event, the player or a follower) the ids reach.
class VariableCharacter {
 public:
  virtual ~VariableCharacter() = default;
  virtual int32_t GridX() const = 0;  // half tiles
  virtual int32_t GridY() const = 0;
  virtual void SetGridX(int32_t value) = 0;
  virtual void SetGridY(int32_t value) = 0;
  virtual int32_t Height() const = 0;
  virtual void SetHeight(int32_t value) = 0;
  // The extra bytes of the character's page (the first is the shadow number); may be empty.
  virtual std::vector<uint8_t>& PageExtras() = 0;
  virtual int32_t Direction() const = 0;
  virtual void SetDirection(int32_t value) = 0;
  virtual bool HasEightDirectionSheet() const = 0;
  virtual int32_t ShiftX() const = 0;
  virtual int32_t ShiftY() const = 0;
  virtual void ShiftByPixels(int64_t dx, int64_t dy) = 0;
  virtual std::string GraphicFile() const = 0;
  virtual void SetGraphicFile(std::string_view name) = 0;
};

class VariableWorld {
 public:
  virtual ~VariableWorld() = default;
  // True when the world's system values and strings are the engine's own (system_values.h)
  // unchanged: the variable store then reads and stores the plain fields among them directly,
  // without the virtual entries below. Fixed when the world is built.
  bool AnswersLiveSystemValues() const { return live_system_values_; }
  // The current map's id; -1 when no map is loaded.
  virtual int32_t CurrentMapId() = 0;
  // The map event with that id on the current map; null when there is none.
  virtual VariableCharacter* MapEvent(int32_t id) = 0;
  // 0 the player, 1 to 5 the followers; null when absent.
  virtual VariableCharacter* PartyMember(int32_t k) = 0;
  virtual int32_t FollowerCount() = 0;
  // The shadow number of party member k kept in the system state (the player's and each
  // follower's), set together with the character's own.
  virtual void StoreShadowNumber(int32_t k, int32_t value) = 0;
  // Asks every character sprite to load its image again.
  virtual void ReloadAllSprites() = 0;
  virtual int32_t GetSystemValue(int32_t n) = 0;
  virtual void SetSystemValue(int32_t n, int32_t value) = 0;
  virtual std::string GetSystemString(int32_t n) = 0;
  virtual void SetSystemString(int32_t n, std::string_view text) = 0;

  VariableWorld() = default;
  explicit VariableWorld(bool live_system_values) : live_system_values_(live_system_values) {}

 private:
  bool live_system_values_ = false;
};

// The world in use: the member of the installed services.
VariableWorld& GetVariableWorld();

}  // namespace engine
