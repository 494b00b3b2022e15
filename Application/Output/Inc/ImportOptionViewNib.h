// The nib "ImportOptionView": fills the option view with its controls and
// connects the outlets of the view and of its owner.
#pragma once

class ImportOptionView;
class ImportOptionViewOwner;

void ImportOptionViewNib(ImportOptionViewOwner& owner, ImportOptionView& view);
