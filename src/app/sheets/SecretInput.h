#pragma once

class QLineEdit;

namespace hortel {

// Makes a field one that takes a secret: masked, kept from input-method learning and suggestions, and without an
// edit history, so that nothing once typed into it or emptied out of it can be brought back by undo.
void makeSecretInput(QLineEdit* field);

} // namespace hortel
