/*
 * Keeps the process-wide build variant, the player until set otherwise, and one drawing lock that
 * exists from CreateDrawingLock, which keeps a lock already made, until FreeDrawingLock.
 */
#include "engine/build.h"

namespace engine {

namespace {

EngineBuild g_build = EngineBuild::kPlayer;
base::OsLock* g_drawingLock = nullptr;

}  // namespace

void SetEngineBuild(EngineBuild build) { g_build = build; }
EngineBuild GetEngineBuild() { return g_build; }
bool IsControlBuild() { return g_build == EngineBuild::kControl; }
base::OsLock* GetDrawingLock() { return g_drawingLock; }

void CreateDrawingLock() {
  if (g_drawingLock == nullptr) g_drawingLock = new base::OsLock;
}

void FreeDrawingLock() {
  delete g_drawingLock;
  g_drawingLock = nullptr;
}

}  // namespace engine
