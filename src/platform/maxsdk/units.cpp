/*
 * Forwards time and unit settings to whichever scene is current at the call, keeping no copy here.
 */
#include "units.h"

#include "scene.h"

int GetTicksPerFrame() { return standin::Scene::current()->ticksPerFrame(); }

void SetTicksPerFrame(int ticks) { standin::Scene::current()->setTicksPerFrame(ticks); }

// Integer division drops any fraction of a frame.
int GetFrameRate() { return TIME_TICKSPERSEC / GetTicksPerFrame(); }

int GetSystemUnitInfo(int* type, float* scale) {
  const standin::Scene* s = standin::Scene::current();
  // Either pointer may be null.
  if (type) *type = s->unitType();
  if (scale) *scale = s->unitScale();
  return TRUE;
}

int SetSystemUnitInfo(int type, float scale) {
  standin::Scene::current()->setSystemUnits(type, scale);
  return TRUE;
}
