// The title scene: the logo in black on white, the title word, the fade.
#pragma once

[[noreturn]] void RunTitleScene();
