// The model layer's start-up and end, the delete-all calls, the delete callbacks and the release
// and rebuild of the device buffers around a device change.
#include "media/core/async_load.h"
#include "media/core/memory.h"
#include "media/core/thread.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graphics_state.h"
#include "media/model/model_layer.h"
#include "media/model/model_state.h"

namespace ZiDiv {

namespace model_lifecycle_detail {

// Both handle types register this as their creation callback. It leaves the new record as it is,
// so filling it is up to the code that makes the handle.
int CreateNothing(HandleHeader*) { return 0; }

// Takes the pointer by reference so that the owner's own field becomes null; a second call on the
// same field then does nothing.
void FreeBlock(void*& block) {
  if (block == nullptr) return;
  FreeTrackedMemory(block);
  block = nullptr;
}

// With the switch at 0 the blocks belong to someone else, so they are neither freed nor set to
// null.
void FreeOwnedPair(OwnedBlockPair& pair) {
  if (pair.owned == 0) return;
  FreeBlock(pair.first);
  FreeBlock(pair.second);
}

void FreeOwned(OwnedBlock& entry) {
  if (entry.owned != 0) FreeBlock(entry.block);
}

// A type has no usable manager before it is registered or after it is terminated, so both the
// pointer and its initialised mark are tested.
bool TypeReady(HandleType type) {
  const HandleManager* manager = GetHandleManager(type);
  return manager != nullptr && manager->initialised != 0;
}

// Visits the used slots from the lowest to the highest, reading the highest again after every
// visit (a visit may delete handles).
template <typename Visit>
void VisitHandles(HandleType type, Visit visit) {
  // The visitor gets the handle value and not the record, so it has to look the record up again
  // itself. An unregistered or empty type is passed over without a visit.
  HandleManager* manager = GetHandleManager(type);
  if (manager == nullptr || manager->initialised == 0 || manager->count == 0) return;
  for (int index = manager->lowest; index <= manager->highest; ++index) {
    HandleHeader* record = manager->slots[index];
    if (record == nullptr) continue;
    visit(record->handle);
    // The visit may have deleted the last handle or ended the type; the slot bounds are not read
    // again after that.
    if (manager->initialised == 0 || manager->count == 0) return;
  }
}

// The record of a valid handle of the type. A handle with a load still pending has that load
// finished now; when it cannot be (off the main thread, or no loader thread to run it) the handle
// counts as invalid rather than being waited for. The pending count is read under the type's
// lock, since a loader thread may be ending the load meanwhile.
HandleHeader* ReadyRecord(HandleType type, HandleValue handle) {
  HandleManager* manager = GetHandleManager(type);
  if (manager == nullptr || manager->initialised == 0 || handle < 0 || HandleTypeOf(handle) != type) return nullptr;
  EnterTrackedCriticalSection(&manager->lock, __FILE__, __LINE__);
  HandleHeader* record = HandleRecordIn(*manager, handle);
  // The value -2 stands for "nothing to wait for" and covers a missing record as well as one whose
  // load has ended. Both leave at the test below, which returns the record or null as it was
  // found.
  const int load_index = record != nullptr && record->async_load_count > 0 ? record->async_load_index : -2;
  LeaveTrackedCriticalSection(&manager->lock);
  if (record == nullptr || load_index == -2) return record;
  // The type's lock has been left by now: a loader thread ending this load may need it, so it is
  // not held over the completion and the wait.
  if (CompleteAsyncLoadData(load_index) < 0) return nullptr;
  WaitHandleAsyncLoad(handle);
  EnterTrackedCriticalSection(&manager->lock, __FILE__, __LINE__);
  // Looked up a second time because the handle may have been deleted while the load was finishing;
  // the pointer from the first look-up is not used again.
  record = HandleRecordIn(*manager, handle);
  LeaveTrackedCriticalSection(&manager->lock);
  return record;
}

// The record of a valid handle of the type as it is, whether or not a load is pending on it; read
// under the type's lock.
HandleHeader* LiveRecord(HandleType type, HandleValue handle) {
  HandleManager* manager = GetHandleManager(type);
  if (manager == nullptr || manager->initialised == 0 || handle < 0 || HandleTypeOf(handle) != type) return nullptr;
  EnterTrackedCriticalSection(&manager->lock, __FILE__, __LINE__);
  HandleHeader* record = HandleRecordIn(*manager, handle);
  LeaveTrackedCriticalSection(&manager->lock);
  return record;
}

// Draws what is still queued before the device buffers change: first the collected vertices, then
// the Model whose draw was put off, since that draw would otherwise run against released or
// rebuilt buffers.
void FlushBeforeBufferChange() {
  Graphics_Platform_FlushVertices(0);
  ModelLayerState& s = GetModelLayerState();
  if (s.pending_draw != nullptr) {
    ModelHandleData* model = s.pending_draw;
    // The mark and its flag are cleared before the draw, so a flush reached from inside
    // MV1_DrawModel finds no waiting model and does not draw this one again.
    s.pending_draw = nullptr;
    ModelPendingDrawFlag = 0;
    MV1_DrawModel(model);
  }
}

// The header usually lies inside the block, so the extensions are walked and freed first and the
// block last. Each next pointer is read before its extension is freed.
void FreeChainedBlock(ModelChainedBlock* block) {
  if (block == nullptr) return;
  if (block->header != nullptr) {
    ModelChainExtension* at = block->header->first;
    while (at != nullptr) {
      ModelChainExtension* next = at->next;
      FreeTrackedMemory(at);
      at = next;
    }
  }
  FreeTrackedMemory(block);
}

// The derived-block slot of a scope: 2 x first + second at model and frame scope; at mesh scope
// only the first switch counts.
int DerivedSlot(int first_switch, int second_switch, bool mesh_scope) {
  // Non-zero switches count as 1, so the slot stays within 0 to 3. Switches 1 and 0 give slot 2
  // for a Model or frame, but slot 1 for a mesh.
  const int first = first_switch != 0 ? 1 : 0;
  const int second = second_switch != 0 ? 1 : 0;
  return mesh_scope ? first : first * 2 + second;
}

// Points into the live record. The chained member is the address of the owner's field, so a caller
// can set that field to null as well as read it.
struct Scope {
  ModelDerivedBlock* derived;
  ModelChainedBlock** chained;
  bool mesh;
};

// The scope the frame and mesh numbers select; false for numbers out of range.
bool SelectScope(ModelHandleData* model, int frame, int mesh, Scope* scope) {
  const ModelBaseHandleData* base = model->base;
  if (base == nullptr) return false;
  // An invalid frame number fails only when no mesh is asked for. Frame 2 with mesh 0 is the first
  // mesh of frame 2, while frame -1 with mesh 5 is entry 5 of the Model's whole mesh array.
  const bool frame_valid = frame >= 0 && frame < base->frame_count;
  if (mesh < 0) {
    if (frame < 0) {
      *scope = {&model->derived, &model->chained, false};
      return true;
    }
    if (!frame_valid) return false;
    ModelFrame& f = model->frames[frame];
    *scope = {&f.derived, &f.chained, false};
    return true;
  }
  ModelMesh* chosen = nullptr;
  if (frame_valid) {
    ModelFrame& f = model->frames[frame];
    if (mesh >= f.base->mesh_count) return false;
    chosen = &f.meshes[mesh];
  } else {
    if (mesh >= base->mesh_count) return false;
    chosen = &model->meshes[mesh];
  }
  *scope = {&chosen->derived, &chosen->chained, true};
  return true;
}

}  // namespace model_lifecycle_detail

using namespace model_lifecycle_detail;

int MV1_IsStarted() { return GetModelLayerState().started; }

int MV1_Startup() {
  ModelLayerState& s = GetModelLayerState();
  if (s.started != 0) return 0;
  const GraphicsSystemState& graphics = GetGraphicsSystemState();
  if (graphics.device_in_use == 0 || graphics.api_type == kGraphicsApiSoftware) return 0;
  if (InitHandleType(HandleType::ModelBase, sizeof(ModelBaseHandleData), 0x8000, CreateNothing,
                     MV1_DeleteModelBaseRecord, u"ModelBase") != 0) {
    return -1;
  }
  if (InitHandleType(HandleType::Model, sizeof(ModelHandleData), 0x8000, CreateNothing,
                     MV1_DeleteModelRecord, u"Model") != 0) {
    // The first type is taken back so that a failed start leaves the layer as it was and a later
    // call can register both types again.
    TerminateHandleType(HandleType::ModelBase);
    return -1;
  }
  ModelDefaultTextures& textures = GetModelDefaultTextures();
  textures.white = -1;
  textures.step_gradation = -1;
  textures.smooth_gradation = -1;
  s.started = 1;
  return 0;
}

int MV1_Shutdown() {
  ModelLayerState& s = GetModelLayerState();
  if (s.started == 0) return 0;
  // Models go before bases: deleting a Model reads its base's counts and arrays, unlinks it from
  // the base's list and drops its reference to the base.
  MV1_DeleteAllModels();
  MV1_DeleteAllModelBases();
  if (s.draw_lists != nullptr) {
    FreeTrackedMemory(s.draw_lists);
    s.draw_lists = nullptr;
    s.draw_list_capacity = 0;
  }
  // The back end ends after the handles are gone, because the delete callbacks still call it to
  // release buffers and triangle lists.
  MV1_ShutdownPlatform();
  TerminateHandleType(HandleType::Model);
  TerminateHandleType(HandleType::ModelBase);
  // Cleared last, since MV1_ReleaseAnimationSlot refuses to work while this is 0 and the deletion
  // of the Models above depends on it.
  s.started = 0;
  return 0;
}

int MV1_DeleteAllModels() { return DeleteAllHandlesOfType(HandleType::Model, nullptr); }

// A base that other holders still reference survives one pass with one reference fewer: the
// passes go on until every base is gone.
int MV1_DeleteAllModelBases() {
  // For example, a base with three references drops to 2 in this pass, to 1 in the first pass of
  // the loop below, and is freed in the second. An error from this first pass is returned at once,
  // without looping.
  const int result = DeleteAllHandlesOfType(HandleType::ModelBase, nullptr);
  if (result != 0) return result;
  const HandleManager* manager = GetHandleManager(HandleType::ModelBase);
  while (manager->initialised != 0 && manager->count > 0) DeleteAllHandlesOfType(HandleType::ModelBase, nullptr);
  return 0;
}

int MV1_ReleaseVertexBuffers() {
  FlushBeforeBufferChange();
  VisitHandles(HandleType::ModelBase, [](HandleValue handle) {
    // A load still running on the handle may be working on the same buffers, so it is waited for
    // before they are released. The Models below are treated alike.
    WaitHandleAsyncLoad(handle);
    MV1_ReleaseModelBaseBuffersPlatform(handle);
  });
  VisitHandles(HandleType::Model, [](HandleValue handle) {
    WaitHandleAsyncLoad(handle);
    MV1_ReleaseModelBuffersPlatform(handle);
  });
  return 0;
}

// Fails when the ModelBase type is not registered, before anything is flushed. Only the bases are
// visited here, each set up again through the back end.
int MV1_RebuildVertexBuffers(int async) {
  if (!TypeReady(HandleType::ModelBase)) return -1;
  FlushBeforeBufferChange();
  VisitHandles(HandleType::ModelBase, [async](HandleValue handle) {
    MV1_SetupVertexBuffersPlatform(handle, 1, async);
  });
  return 0;
}

ModelHandleData* GetModelData(HandleValue handle) {
  return reinterpret_cast<ModelHandleData*>(ReadyRecord(HandleType::Model, handle));
}

ModelBaseHandleData* GetModelBaseData(HandleValue handle) {
  return reinterpret_cast<ModelBaseHandleData*>(ReadyRecord(HandleType::ModelBase, handle));
}

ModelHandleData* GetModelData(HandleValue handle, int wait) {
  return reinterpret_cast<ModelHandleData*>(wait != 0 ? ReadyRecord(HandleType::Model, handle)
                                                       : LiveRecord(HandleType::Model, handle));
}

ModelBaseHandleData* GetModelBaseData(HandleValue handle, int wait) {
  return reinterpret_cast<ModelBaseHandleData*>(wait != 0 ? ReadyRecord(HandleType::ModelBase, handle)
                                                           : LiveRecord(HandleType::ModelBase, handle));
}

// Called for every deletion of a base handle, and takes one reference off each time. While
// references remain it returns 1 and touches nothing else; the teardown below runs once, when the
// count reaches 0.
int MV1_DeleteModelBaseRecord(HandleHeader* record) {
  ModelBaseHandleData* base = reinterpret_cast<ModelBaseHandleData*>(record);
  --base->reference_count;
  if (base->reference_count > 0) return 1;
  // The back end releases its buffers while the base's meshes and triangle lists are still in
  // place for it to read.
  MV1_ReleaseModelBaseBuffersPlatform(base->header.handle);
  MV1_DeleteModelBasePlatform(base);
  FreeBlock(base->values_block);
  for (int32_t& value : base->values) value = 0;
  for (int i = 0; i < base->texture_count && base->textures != nullptr; ++i) {
    ModelBaseTexture& texture = base->textures[i];
    FreeOwnedPair(texture.first);
    if (texture.graph != 0) ReleaseGraphHandle(texture.graph);
    texture.graph = 0;
    FreeOwnedPair(texture.third);
    FreeOwnedPair(texture.second);
    FreeBlock(texture.block_after_third);
    FreeBlock(texture.block_after_second);
  }
  // The blocks inside the entries have been freed above whether or not the array is owned; this
  // switch concerns the array's own memory alone.
  if (base->texture_array_owned != 0 && base->textures != nullptr) {
    FreeTrackedMemory(base->textures);
    base->textures = nullptr;
  }
  for (int i = 0; i < base->shape_count && base->shapes != nullptr; ++i) {
    if (base->shapes[i].owned != 0) FreeBlock(base->shapes[i].block);
  }
  for (int i = 0; i < base->frame_count && base->frames != nullptr; ++i) FreeOwned(base->frames[i].block);
  for (int i = 0; i < base->mesh_count && base->meshes != nullptr; ++i) FreeOwned(base->meshes[i].block);
  for (int i = 0; i < base->triangle_list_count && base->triangle_lists != nullptr; ++i) {
    ModelBaseTriangleList& list = base->triangle_lists[i];
    FreeOwned(list.first);
    FreeOwned(list.second);
    MV1_ReleaseTriangleListPlatform(&list);
  }
  for (int i = 0; i < base->pair_count && base->pairs != nullptr; ++i) FreeOwnedPair(base->pairs[i]);
  for (ModelBaseChainBlock* at = base->chain; at != nullptr;) {
    // The link is read before the block that holds it is freed.
    ModelBaseChainBlock* next = at->next;
    FreeTrackedMemory(at);
    at = next;
  }
  base->chain = nullptr;
  FreeBlock(base->source);
  return 0;
}

int MV1_DeleteModelRecord(HandleHeader* record) {
  ModelHandleData* model = reinterpret_cast<ModelHandleData*>(record);
  // A draw of this Model still deferred is made now, while its record lives: the mark never
  // outlives the record it names.
  if (GetModelLayerState().pending_draw == model) MV1_FlushPendingDraw();
  ModelBaseHandleData* base = model->base;
  const HandleValue self = model->header.handle;
  // A record that was never filled has no base, and then there is nothing to take apart but its
  // source block.
  if (base != nullptr) {
    // The release calls in this branch find the Model again by its handle, so the handle must
    // still resolve while this callback runs. The slots are emptied before the array holding them
    // is freed.
    for (int slot = 0; slot < model->animation_slot_count; ++slot) MV1_ReleaseAnimationSlot(self, slot);
    MV1_ReleaseModelBuffersPlatform(self);
    if (model->animation_slots != nullptr) {
      FreeTrackedMemory(model->animation_slots);
      model->animation_slots = nullptr;
    }
    // The four pairs reach slots 0, 2, 1 and 3 of a Model or frame. At mesh scope they reach slots
    // 0, 1, 0 and 1, where the repeats find null and do nothing.
    static const int kSwitches[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    for (const auto& pair : kSwitches) MV1_ReleaseDerivedBlock(self, -1, pair[0], pair[1], -1);
    for (int frame = 0; frame < base->frame_count; ++frame)
      for (const auto& pair : kSwitches) MV1_ReleaseDerivedBlock(self, frame, pair[0], pair[1], -1);
    for (int mesh = 0; mesh < base->mesh_count; ++mesh)
      for (const auto& pair : kSwitches) MV1_ReleaseDerivedBlock(self, -1, pair[0], pair[1], mesh);
    if (GetModelData(self) != nullptr) {
      ModelChainedBlock* chained = model->chained;
      model->chained = nullptr;
      FreeChainedBlock(chained);
    }
    for (int frame = 0; frame < base->frame_count; ++frame) MV1_ReleaseChainedBlock(self, frame, -1);
    for (int mesh = 0; mesh < base->mesh_count; ++mesh) MV1_ReleaseChainedBlock(self, -1, mesh);
    if (base->rigid_body_count != 0) ReleaseModelPhysics(model);
    for (int i = 0; i < base->texture_count && model->textures != nullptr; ++i) {
      ModelTexture& texture = model->textures[i];
      // Entries without a texture of their own are passed over: the base's graphs are released
      // with the base, and a user graph is left alone here.
      if (texture.own_texture == 0) continue;
      for (void*& block : texture.own_blocks) FreeBlock(block);
      ReleaseGraphHandle(texture.own_graph);
      texture.own_graph = -1;
      texture.own_texture = 0;
    }
    if (model->texture_array_owned != 0 && model->textures != nullptr) {
      FreeTrackedMemory(model->textures);
      model->textures = nullptr;
    }
    // Takes the Model out of its base's doubly linked list. For a sole Model both neighbours are
    // null, so the base's first and last pointers both become null.
    if (model->next != nullptr) model->next->prev = model->prev;
    if (model->prev != nullptr) model->prev->next = model->next;
    if (base->first_model == model) base->first_model = model->next;
    if (base->last_model == model) base->last_model = model->prev;
    // The last write to the base: deleting the base handle next may free the base, so it must not
    // be used after that.
    --base->model_count;
    // Drops this Model's reference: the base goes with the last one.
    DeleteHandle(model->base_handle);
  }
  FreeBlock(model->source);
  return 0;
}

int MV1_ReleaseAnimationSlot(HandleValue handle, int slot) {
  if (GetModelLayerState().started == 0) return -1;
  ModelHandleData* model = GetModelData(handle);
  if (model == nullptr || model->base == nullptr) return -1;
  if (slot < 0 || slot >= model->animation_slot_count || model->animation_slots == nullptr) return -1;
  ModelAnimationSlot& entry = model->animation_slots[slot];
  const int frame_count = model->base->frame_count;
  // Releasing a slot that is not in use succeeds too, but only clears the Model's animation flags;
  // the count of slots in use is not lowered twice.
  if (entry.in_use != 0) {
    for (int i = 0; i < entry.driven_frame_count && entry.driven_frames != nullptr; ++i) {
      const int number = entry.driven_frames[i];
      if (number < 0 || number >= frame_count) continue;
      ModelFrame& frame = model->frames[number];
      frame.animation_flag = 0;
      // Marks the matrix of a frame this animation was driving as changed. A frame without change
      // information has no bits to set.
      if (frame.matrix_change.info != nullptr) MV1_SetChangeFlags(&frame.matrix_change);
    }
    if (entry.data != nullptr) FreeTrackedMemory(entry.data);
    // Resets the whole entry, including the driven frame list, which comes from the animation's
    // source record and is not freed here.
    entry = ModelAnimationSlot{};
    // The table has one row per frame and one column per slot: with 3 slots, slot 1 of frame 2 is
    // entry 2 x 3 + 1 = 7. This loop clears the released slot's column.
    if (model->animation_bindings != nullptr) {
      for (int frame = 0; frame < frame_count; ++frame)
        model->animation_bindings[frame * model->animation_slot_count + slot] = 0;
    }
    // The slot may have added to shape rates, so the Model and its frames that have shapes are
    // marked for their shapes to be worked out again.
    model->shape_update_pending = 1;
    for (int frame = 0; frame < frame_count; ++frame) {
      if (model->frames[frame].base != nullptr && model->frames[frame].base->shape_count > 0)
        model->frames[frame].shape_changed = 1;
    }
    --model->animation_slots_in_use;
  }
  model->animation_flags[0] = 0;
  model->animation_flags[1] = 0;
  return 0;
}

int MV1_ReleaseDerivedBlock(HandleValue handle, int frame, int first_switch, int second_switch,
                            int mesh) {
  ModelHandleData* model = GetModelData(handle);
  if (model == nullptr) return -1;
  Scope scope;
  if (!SelectScope(model, frame, mesh, &scope)) return -1;
  const int slot = DerivedSlot(first_switch, second_switch, scope.mesh);
  // An empty slot is no error: the call still returns 0, which lets the Model's deletion try every
  // switch pair. The valid mark is cleared along with the pointer.
  if (scope.derived->slots[slot] != nullptr) {
    FreeTrackedMemory(scope.derived->slots[slot]);
    scope.derived->slots[slot] = nullptr;
    scope.derived->valid[slot] = 0;
  }
  return 0;
}

int MV1_ReleaseChainedBlock(HandleValue handle, int frame, int mesh) {
  ModelHandleData* model = GetModelData(handle);
  if (model == nullptr) return -1;
  Scope scope;
  if (!SelectScope(model, frame, mesh, &scope)) return -1;
  // The field is set to null before the chain is freed, so the record does not point at freed
  // memory. A null block is accepted.
  ModelChainedBlock* block = *scope.chained;
  *scope.chained = nullptr;
  FreeChainedBlock(block);
  return 0;
}

}  // namespace ZiDiv
