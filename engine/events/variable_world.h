#pragma once
// What the variable store reaches outside itself: the current map, the characters whose
// fields the character-property ids read and write, the system values and strings, the game's
// random generator and the number of common events. The map world, the system state and the
// engine shell fill it in; until they are installed a world without map, characters or system
// values answers.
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
  // The current map's id; -1 when no map is loaded.
  virtual int32_t CurrentMapId() { return -1; }
  // The map event with that id on the current map; null when there is none.
  virtual VariableCharacter* MapEvent(int32_t /*id*/) { return nullptr; }
  // 0 the player, 1 to 5 the followers; null when absent.
  virtual VariableCharacter* PartyMember(int32_t /*k*/) { return nullptr; }
  virtual int32_t FollowerCount() { return 0; }
  // The shadow number of party member k kept in the system state (the player's and each
  // follower's), set together with the character's own.
  virtual void StoreShadowNumber(int32_t /*k*/, int32_t /*value*/) {}
  // Asks every character sprite to load its image again.
  virtual void ReloadAllSprites() {}
  virtual int32_t GetSystemValue(int32_t /*n*/) { return 0; }
  virtual void SetSystemValue(int32_t /*n*/, int32_t /*value*/) {}
  virtual std::string GetSystemString(int32_t /*n*/) { return std::string(); }
  virtual void SetSystemString(int32_t /*n*/, std::string_view /*text*/) {}
  // The game's generator (the shell's GameRandom unless replaced): mode 0 draws a positive
  // number, 2 sets the state to value, any other mode returns the state.
  virtual int32_t GameRandom(int32_t mode, int32_t value);
  // Entries of the loaded common-event list.
  virtual int32_t CommonEventCount() { return 0; }
};

// The world in use; never null.
VariableWorld& GetVariableWorld();
// Installs a world (null: the default one). The caller keeps it alive while installed.
void SetVariableWorld(VariableWorld* world);

}  // namespace engine
