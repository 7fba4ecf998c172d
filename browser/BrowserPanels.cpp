/*
 * Builds and lays out the browser's two inline panels: the form with name, description and tags
 * fields, and the yes/no question. Both scale every length from a design width (480 for the form,
 * 576 for the question) through Scaled, and both draw the same rounded frame. Both send CANCEL to
 * onCancel, and when that is empty, CANCEL just hides the panel. The form keeps its counters
 * current as text changes. It also remembers the texts it was shown with, so the browser can
 * detect unsaved typing, and the last focused field, so the keys can go back there.
 */
#include "browser/BrowserPanels.h"
#include "gui/GuiStatics.h"
#include "gui/ThemePalette.h"
#include "presets/PresetNames.h"

namespace
{
// The form only warns against these limits: its counters turn accentDark past them, and nothing
// here blocks longer text.
constexpr int descriptionLimit = 200;
constexpr int tagLimit = 12;

const juce::Colour& paletteColour (int index)
{
    return getThemePalette()[index];
}

// Lengths of a panel drawn at `scale`, rounded to whole pixels.
struct Scaled
{
    float s;
    // Example: a form 720 pixels wide gives s = 1.5, so r (12) is 18, r (10) is 15 and r (22) is
    // 33.
    int operator() (float x) const { return juce::roundToInt (x * s); }
};

void styleButton (juce::TextButton& button, juce::LookAndFeel& look, int fillIndex)
{
    button.setLookAndFeel (&look);
    button.setColour (juce::TextButton::buttonColourId, paletteColour (fillIndex));
    button.setColour (juce::TextButton::textColourOffId, paletteColour (ThemePalette::textPrimary));
}

void paintPanelFrame (juce::Graphics& g, juce::Rectangle<float> bounds, float s)
{
    // Every panel frame passes through the theme's paint hook before drawing its fill and border.
    callThemePaintHook();
    g.setColour (paletteColour (ThemePalette::panelFill));
    g.fillRoundedRectangle (bounds, 6.0f * s);
    g.setColour (paletteColour (ThemePalette::border));
    g.drawRoundedRectangle (bounds, 6.0f * s, 1.4f * s);
}
} // namespace

//==============================================================================
BrowserSavePanel::BrowserSavePanel()
{
    for (auto* label : { &nameLabel, &descriptionLabel, &tagsLabel })
    {
        label->setColour (juce::Label::textColourId, paletteColour (ThemePalette::textSecondary));
        label->setFont (juce::Font (10.0f));
    }

    for (auto* counter : { &descriptionCounter, &tagCounter })
    {
        counter->setJustificationType (juce::Justification::centredRight);
        counter->setFont (juce::Font (10.0f));
        counter->setInterceptsMouseClicks (false, false);
    }

    // Escape and Return go on to the browser, which confirms or cancels the open form.
    for (auto* editor : { &nameEditor, &descriptionEditor, &tagsEditor })
    {
        editor->setColour (juce::TextEditor::backgroundColourId, paletteColour (ThemePalette::inputFill));
        editor->setColour (juce::TextEditor::outlineColourId, paletteColour (ThemePalette::border));
        editor->setColour (juce::TextEditor::focusedOutlineColourId, paletteColour (ThemePalette::accentDark));
        editor->setColour (juce::CaretComponent::caretColourId, paletteColour (ThemePalette::accent));
        editor->setEscapeAndReturnKeysConsumed (false);
        // Each editor records itself on focus so focusLastField can give it the keys back;
        // lastField is a SafePointer, so it reads null once that editor is gone.
        editor->onFocusGained = [this, editor] { lastField = editor; };
    }

    // Return inside the description is a line break, never a confirmation.
    descriptionEditor.setMultiLine (true, true);
    descriptionEditor.setReturnKeyStartsNewLine (true);
    nameEditor.setSelectAllWhenEntered (true);

    styleButton (okButton, buttonLook, ThemePalette::accent);
    styleButton (cancelButton, buttonLook, ThemePalette::textSecondary);

    descriptionEditor.onTextChange = [this] { updateDescriptionCounter(); };
    tagsEditor.onTextChange = [this] { updateTagCounter(); };
    cancelButton.onClick = [this]
    {
        // A copy of onCancel runs, so the handler may replace it while running; with no handler
        // set, CANCEL only hides the form.
        if (auto cancel = onCancel)
            cancel();
        else
            setVisible (false);
    };

    for (juce::Component* c :
         { (juce::Component*) &nameLabel, (juce::Component*) &descriptionLabel, (juce::Component*) &tagsLabel,
           (juce::Component*) &nameEditor, (juce::Component*) &descriptionEditor, (juce::Component*) &tagsEditor,
           (juce::Component*) &okButton, (juce::Component*) &cancelButton, (juce::Component*) &descriptionCounter,
           (juce::Component*) &tagCounter })
        addAndMakeVisible (c);

    // Filled once at construction because the counters otherwise change only through onTextChange
    // or an opener's explicit update call.
    updateDescriptionCounter();
    updateTagCounter();
}

BrowserSavePanel::~BrowserSavePanel()
{
    // The buttons refer to this panel's own look, which is destroyed before them.
    okButton.setLookAndFeel (nullptr);
    cancelButton.setLookAndFeel (nullptr);
    // A field that takes the keys while the others go must not write into the panel's members
    // that went before it.
    for (auto* editor : { &nameEditor, &descriptionEditor, &tagsEditor })
        editor->onFocusGained = nullptr;
}

void BrowserSavePanel::resized()
{
    // Every length below is a design length at 480 pixels wide, scaled to the real width. Each
    // removal is clamped with jmin to what is left, so a tiny panel gets zero-sized pieces instead
    // of negative ones.
    const Scaled r { (float) getWidth() / 480.0f };

    for (auto* label : { &nameLabel, &descriptionLabel, &tagsLabel, &descriptionCounter, &tagCounter })
        label->setFont (juce::Font (10.0f * r.s));

    for (auto* editor : { &nameEditor, &descriptionEditor, &tagsEditor })
        editor->applyFontToAllText (juce::Font (14.0f * r.s), true);

    auto inner = getLocalBounds();
    inner.removeFromLeft (juce::jmin (r (12), inner.getWidth()));
    inner.removeFromRight (juce::jmin (r (12), inner.getWidth()));
    inner.removeFromTop (juce::jmin (r (10), inner.getHeight()));
    inner.removeFromBottom (juce::jmin (r (10), inner.getHeight()));

    auto rows = inner;
    // take slices rows from the top in a fixed order: name label, name row, gap, description title
    // and box, gap, tags title and box. Space below the tags box is left for the help and note
    // that paint draws.
    auto take = [&rows] (int height) { return rows.removeFromTop (juce::jmin (height, rows.getHeight())); };

    nameLabel.setBounds (take (r (14)));

    auto nameRow = take (r (22));
    // The right end of the name row is kept free as lockBox, where paint draws a lock while the
    // name is read-only.
    lockBox = nameRow.removeFromRight (juce::jmin (r (26), nameRow.getWidth()));
    nameEditor.setBounds (nameRow);
    take (r (6));

    auto descriptionTitle = take (r (14));
    descriptionCounter.setBounds (descriptionTitle.removeFromRight (juce::jmin (r (56), descriptionTitle.getWidth())));
    descriptionLabel.setBounds (descriptionTitle);
    descriptionEditor.setBounds (take (r (52)));
    take (r (6));

    auto tagsTitle = take (r (14));
    tagCounter.setBounds (tagsTitle.removeFromRight (juce::jmin (r (56), tagsTitle.getWidth())));
    tagsLabel.setBounds (tagsTitle);
    tagsEditor.setBounds (take (r (22)));

    // The buttons come from inner's bottom, not from rows, so they sit at the panel's foot
    // whatever height the fields took; CANCEL is rightmost with OK to its left after an 8-pixel
    // gap.
    auto buttons = inner.removeFromBottom (juce::jmin (r (24), inner.getHeight()));
    cancelButton.setBounds (buttons.removeFromRight (juce::jmin (r (90), buttons.getWidth())));
    buttons.removeFromRight (juce::jmin (r (8), buttons.getWidth()));
    okButton.setBounds (buttons.removeFromRight (juce::jmin (r (90), buttons.getWidth())));
}

juce::Rectangle<int> BrowserSavePanel::helpArea() const
{
    const Scaled r { (float) getWidth() / 480.0f };
    const int top = tagsEditor.getBottom() + r (4);
    // Help fills the space between the tags box and the note line. At width 480 the tags box ends
    // at 160, so a 300-high panel gives a top of 164 and a height of 300 - 52 - 2 - 164 = 82.
    const int height = getHeight() - r (52) - r (2) - top;

    // Below 10 design pixels there is no room worth a line, so an empty area is returned and paint
    // skips the help.
    if (height < r (10))
        return {};

    return { r (12), top, getWidth() - 2 * r (12), height };
}

void BrowserSavePanel::paint (juce::Graphics& g)
{
    const Scaled r { (float) getWidth() / 480.0f };
    const auto s = r.s;
    paintPanelFrame (g, getLocalBounds().toFloat(), s);

    g.setColour (paletteColour (ThemePalette::textSecondary));
    g.setFont (juce::Font (12.0f * s));
    // The note takes a 16-pixel strip starting 52 design pixels above the bottom, just over the
    // buttons, which end 10 above it.
    g.drawText (note, juce::Rectangle<int> (r (12), getHeight() - r (52), getWidth() - 2 * r (12), r (16)),
                juce::Justification::centredLeft, true);

    const auto area = helpArea();

    if (help.isNotEmpty() && area.getWidth() > 0 && area.getHeight() > 0)
    {
        g.setFont (juce::Font (10.0f * s));
        // A panel so small that a line rounds to 0 pixels still gets one line, not a division by 0.
        const int lines = juce::jmax (1, area.getHeight() / juce::jmax (1, r (12)));
        g.drawFittedText (help, area, juce::Justification::topLeft, lines, 0.85f);
    }

    if (nameEditor.isReadOnly() && lockBox.getWidth() > 0 && lockBox.getHeight() > 0)
    {
        g.setColour (paletteColour (ThemePalette::textSecondary).withMultipliedAlpha (0.9f));

        const auto centre = lockBox.toFloat().getCentre();
        // The lock body is 13 by 9 design pixels centred on lockBox, moved down 2 to leave room
        // for the shackle above it.
        const juce::Rectangle<float> body (centre.x - 6.5f * s, centre.y - 4.5f * s + 2.0f * s, 13.0f * s, 9.0f * s);
        g.fillRoundedRectangle (body, 1.5f * s);

        juce::Path shackle;
        // The shackle is an arc inside an 8-pixel square whose bottom edge sits on the body's top
        // edge.
        shackle.addArc (body.getCentreX() - 4.0f * s, body.getY() - 8.0f * s, 8.0f * s, 8.0f * s,
                        juce::MathConstants<float>::pi, juce::MathConstants<float>::twoPi, true);
        g.strokePath (shackle, juce::PathStrokeType (1.6f * s));
    }
}

void BrowserSavePanel::updateDescriptionCounter()
{
    const int n = descriptionEditor.getText().length();
    // Shows the characters left, which goes negative once the text passes the limit: 205
    // characters read -5, in accentDark.
    descriptionCounter.setText (juce::String (descriptionLimit - n), juce::dontSendNotification);
    descriptionCounter.setColour (
        juce::Label::textColourId,
        paletteColour (n > descriptionLimit ? ThemePalette::accentDark : ThemePalette::textSecondary));
}

void BrowserSavePanel::updateTagCounter()
{
    // Counts whatever splitTags makes of the text, so the count follows that function's treatment
    // of empty items; 13 tags read "13 / 12" in accentDark.
    const int count = splitTags (tagsEditor.getText()).size();
    tagCounter.setText (juce::String (count) + " / " + juce::String (tagLimit), juce::dontSendNotification);
    tagCounter.setColour (juce::Label::textColourId,
                          paletteColour (count > tagLimit ? ThemePalette::accentDark : ThemePalette::textSecondary));
}

void BrowserSavePanel::takeOpenedTexts()
{
    openedName = nameEditor.getText();
    openedDescription = descriptionEditor.getText();
    openedTags = tagsEditor.getText();
}

bool BrowserSavePanel::holdsTypedText() const
{
    // Compares whole texts with the baseline, so text typed and then erased back to what was there
    // counts as untouched.
    return nameEditor.getText() != openedName || descriptionEditor.getText() != openedDescription
           || tagsEditor.getText() != openedTags;
}

void BrowserSavePanel::focusLastField()
{
    // Only a field still alive and on screen takes the keys; otherwise focus stays where it is.
    if (auto* field = lastField.getComponent(); field != nullptr && field->isShowing())
        field->grabKeyboardFocus();
}

void BrowserSavePanel::visibilityChanged()
{
    // Openers here fill the fields before setVisible, so this baseline is the filled form; one
    // that changes the fields after showing, as renameFolder does, takes the texts again itself.
    if (isVisible())
        takeOpenedTexts();
}

//==============================================================================
BrowserWarningPanel::BrowserWarningPanel()
{
    styleButton (okButton, buttonLook, ThemePalette::accent);
    styleButton (cancelButton, buttonLook, ThemePalette::textSecondary);

    // Copies run, so that a handler may replace the function while it runs.
    okButton.onClick = [this]
    {
        if (auto ok = onOk)
            ok();
    };
    cancelButton.onClick = [this]
    {
        if (auto cancel = onCancel)
            cancel();
        else
            setVisible (false);
    };

    addAndMakeVisible (okButton);
    addAndMakeVisible (cancelButton);
    // Starts hidden; confirm sets its handlers and message, then shows it.
    setVisible (false);
    // The question holds the keys while it is asked (its buttons take none), and hands them back
    // to the browser when it goes.
    setWantsKeyboardFocus (true);
}

BrowserWarningPanel::~BrowserWarningPanel()
{
    okButton.setLookAndFeel (nullptr);
    cancelButton.setLookAndFeel (nullptr);
}

void BrowserWarningPanel::resized()
{
    const Scaled r { (float) getWidth() / 576.0f };
    // CANCEL's visibility is decided only here, so a change to okOnly shows once resized runs, as
    // confirm calls it after setting the flag.
    cancelButton.setVisible (! okOnly);

    auto inner = getLocalBounds();
    inner.removeFromLeft (juce::jmin (r (16), inner.getWidth()));
    inner.removeFromRight (juce::jmin (r (16), inner.getWidth()));
    inner.removeFromTop (juce::jmin (r (12), inner.getHeight()));
    inner.removeFromBottom (juce::jmin (r (12), inner.getHeight()));

    auto row = inner.removeFromBottom (juce::jmin (r (24), inner.getHeight()));

    if (! okOnly)
    {
        cancelButton.setBounds (row.removeFromRight (juce::jmin (r (90), row.getWidth())));
        row.removeFromRight (juce::jmin (r (8), row.getWidth()));
    }

    // With okOnly set, OK alone takes the right end of the row.
    okButton.setBounds (row.removeFromRight (juce::jmin (r (90), row.getWidth())));
}

void BrowserWarningPanel::paint (juce::Graphics& g)
{
    const Scaled r { (float) getWidth() / 576.0f };
    paintPanelFrame (g, getLocalBounds().toFloat(), r.s);

    g.setColour (paletteColour (ThemePalette::textPrimary));
    g.setFont (juce::Font (12.0f * r.s));
    // The message gets the height inside the 12-pixel margins less 32 for the button row, floored
    // at 0: at width 576 and height 200 that is 200 - 24 - 32 = 144 pixels, for at most four
    // lines.
    const int height = juce::jmax (0, juce::jmax (0, getHeight() - 2 * r (12)) - r (32));
    g.drawFittedText (message, juce::Rectangle<int> (r (16), r (12), juce::jmax (0, getWidth() - 2 * r (16)), height),
                      juce::Justification::centredTop, 4);
}
