// The beginnings of the runs that draw into a layer's work images, that
// stand for a picture change or that run as asynchronous drawing jobs. Until
// they are built a run that needs one ends cleanly through the runner's
// failure path.
#include "fx/run_transition.h"
#include "quorvanta/error_codes.h"

int32_t fx_prepare_layer_mode(qvTransition *) { return ERR_UNSUPPORTEDFEAT; }

int32_t fx_prepare_bgpicemu(qvTransition *) { return ERR_UNSUPPORTEDFEAT; }

int32_t fx_start_async(qvTransition *) { return ERR_UNSUPPORTEDFEAT; }
