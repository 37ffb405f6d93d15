// The calls that run upward through the layers go through doors that the layers below own and
// the front end fills in: the search's host and the helper's split-move search.
#pragma once

// Installs them; every process does so first thing, and before it searches.
void connect_layers();
