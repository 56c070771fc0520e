// Object conversions this build does not carry: each answers that the node produced
// no scene content and writes nothing.
#include "MaxToVXP.h"

bool MaxToVXP::convertDeformable(INode*) { return false; }
