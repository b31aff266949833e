#pragma once

namespace tav {

// Registers the pages and actions of time models, holidays, areas and authorizations with the
// navigation of the configuration program.
void RegisterAuthorizationNavigation();

} // namespace tav
