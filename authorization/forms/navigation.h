#pragma once

namespace tav {

// Registers the pages and actions of time models, holidays, areas and authorizations with the
// navigation of the configuration program, and the purge of area functions after the controller
// editor's commit.
void RegisterAuthorizationNavigation();

} // namespace tav
