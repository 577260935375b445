// The teardown of a Model's physics objects. Nothing in the player creates them; a loader that
// does hands their ownership to the Model, which deletes them here in a fixed order.
#include <btBulletDynamicsCommon.h>

#include "media/model/model_layer.h"

namespace ZiDiv {

int ReleaseModelPhysics(ModelHandleData* model) {
  const ModelBaseHandleData* base = model->base;
  if (base != nullptr && model->rigid_bodies != nullptr) {
    for (int i = 0; i < base->rigid_body_count; ++i) {
      ModelRigidBodyEntry& entry = model->rigid_bodies[i];
      // An entry marked keep retains its object and both references.
      if (entry.keep != 0) continue;
      delete entry.object;
      entry.object = nullptr;
      entry.references[0] = nullptr;
      entry.references[1] = nullptr;
    }
  }
  // Only the references are dropped here; the constraint objects are deleted through the world's
  // own list in ReleaseModelPhysicsWorld.
  if (base != nullptr && model->constraints != nullptr) {
    for (int i = 0; i < base->constraint_count; ++i) {
      if (model->constraints[i].keep == 0) model->constraints[i].reference = nullptr;
    }
  }
  ReleaseModelPhysicsWorld(&model->physics);
  return 0;
}

int ReleaseModelPhysicsWorld(ModelPhysicsWorld* physics) {
  btDynamicsWorld* world = physics->world;
  if (world == nullptr) return -1;
  // Counted down because each removal shrinks the world's list; the lower indexes still to come
  // stay valid. Constraints go before the bodies they refer to.
  for (int i = world->getNumConstraints() - 1; i >= 0; --i) {
    btTypedConstraint* constraint = world->getConstraint(i);
    world->removeConstraint(constraint);
    delete constraint;
  }
  for (int i = world->getNumCollisionObjects() - 1; i >= 0; --i) {
    btCollisionObject* object = world->getCollisionObjectArray()[i];
    // The upcast gives null for a collision object that is not a rigid body. A body does not
    // delete its motion state, so that is deleted separately, before the body.
    btRigidBody* body = btRigidBody::upcast(object);
    if (body != nullptr && body->getMotionState() != nullptr) delete body->getMotionState();
    world->removeCollisionObject(object);
    delete object;
  }
  delete physics->filter;
  physics->filter = nullptr;
  // The world holds pointers to the solver, broadphase, dispatcher and configuration, so it goes
  // before them; the dispatcher likewise goes before the configuration it uses.
  delete physics->world;
  physics->world = nullptr;
  delete physics->solver;
  physics->solver = nullptr;
  delete physics->broadphase;
  physics->broadphase = nullptr;
  delete physics->dispatcher;
  physics->dispatcher = nullptr;
  delete physics->configuration;
  physics->configuration = nullptr;
  return 0;
}

}  // namespace ZiDiv
