/*
 * Puts the program's state back by running the modules' reset functions one after another and then
 * wiring the handlers again. The web entry calls it before each game after the first, since its
 * process outlives a single run.
 */
#include "app/reset.h"

#include "app/frmgl.h"
#include "input/input.h"
#include "net/net_game.h"
#include "camera/camera.h"
#include "common/cursor.h"
#include "common/message.h"
#include "common/random.h"
#include "common/settings.h"
#include "maze/maze.h"
#include "maze/maze_draw.h"
#include "maze/overlays.h"
#include "maze/textures.h"
#include "motion/motion.h"
#include "sim/sim.h"
#include "walkers/meshes.h"
#include "walkers/walker.h"

// ConnectHandlers stays last, so no reset can undo its wiring.
void ResetAllGlobals()
{
    ResetCommonGlobals();
    ResetRandomGlobals();
    ResetMazeGlobals();
    ResetTextureGlobals();
    ResetMazeDrawGlobals();
    ResetOverlayGlobals();
    ResetWalkerGlobals();
    ResetMeshGlobals();
    ResetMotionGlobals();
    ResetCameraGlobals();
    ResetAppGlobals();
    ResetInputGlobals();
    ResetNetGlobals();
    ResetSimGlobals();
    ResetCursorGlobals();
    ResetMessageGlobals();
    // As at program start, the input stream and the network game talk to
    // the one window.
    ConnectHandlers();
}
