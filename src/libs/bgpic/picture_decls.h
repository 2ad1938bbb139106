// The option tables of declared background pictures and brushes that the
// preload hands to LoadBGPic and LoadBrush, and the end of the preload
// (the picture cache is emptied), installed into the runtime by the
// program's wiring.
#pragma once

struct qvVmState;
struct qvResourceDecl;

// Pushes the table T of a kind-0 or kind-1 declaration.
void bgpic_push_decl_options(qvVmState *L, const qvResourceDecl *decl);
