#pragma once

// The pages of the main window, by their place in the page stack.
enum class Page { Create = 0, Settings = 1, Tools = 2, Home = 3, Open = 4 };
