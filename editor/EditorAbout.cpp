#include "editor/PluginEditor.h"

void PluginEditor::mouseDown (const juce::MouseEvent&)
{
    if (aboutWindow.isOpen != 0 && ! aboutWindow.link.isMouseOver())
        aboutWindow.isOpen = 0;
}

void PluginEditor::showAbout()
{
    const auto c = contentBounds();
    juce::Image snapshot;
    if (! (aboutWindow.isOpen != 0 && aboutBackdrop.isValid()))
        snapshot = juce::SoftwareImageType().convert (createComponentSnapshot (c, true, 1.0f));

    aboutWindow.setVisible (aboutWindow.isOpen != 0);
    if (aboutWindow.isOpen != 0)
        hideChildrenForAbout();
    else
        restoreChildrenAfterAbout();

    aboutWindow.isOpen = 1;

    if (snapshot.isValid())
    {
        // The framework's convolution forms pixel pointers up to half a kernel before each row
        // it reads, which is undefined before the image's first byte. Blurring a copy with a
        // transparent margin of that width keeps every pointer inside the image; the margin adds
        // nothing to the sums, so the result is the same.
        constexpr int kernelSize = 7, margin = kernelSize / 2;
        const int w = snapshot.getWidth(), h = snapshot.getHeight();
        juce::Image padded (snapshot.getFormat(), w + 2 * margin, h + 2 * margin, true, juce::SoftwareImageType());
        {
            juce::Graphics g (padded);
            g.drawImageAt (snapshot, margin, margin);
        }
        auto blurred = padded.createCopy();
        juce::ImageConvolutionKernel kernel (kernelSize);
        kernel.createGaussianBlur (3.0f);
        kernel.applyToImage (blurred, padded, { margin, margin, w, h });
        aboutBackdrop = blurred.getClippedImage ({ margin, margin, w, h }).createCopy();
    }
    repaint();
}

void PluginEditor::syncAboutWindow()
{
    if (aboutWindow.isOpen == aboutWindow.shownState)
        return;
    aboutWindow.setVisible (aboutWindow.isOpen != 0);
    if (aboutWindow.isOpen != 0)
        hideChildrenForAbout();
    else
        restoreChildrenAfterAbout();
    aboutWindow.shownState = aboutWindow.isOpen;
    repaint();
}

void PluginEditor::hideChildrenForAbout()
{
    inlineMenu.hide();
    if (! hiddenForAbout.isEmpty())
        return;
    for (auto* child : getChildren())
    {
        if (! child->isVisible() || child == &aboutWindow
            || dynamic_cast<juce::ResizableCornerComponent*> (child) != nullptr)
            continue;
        hiddenForAbout.add (child);
    }
    for (auto* child : hiddenForAbout)
        child->setVisible (false);
}

void PluginEditor::restoreChildrenAfterAbout()
{
    if (aboutWindow.isOpen != 0)
        return;
    for (auto* child : hiddenForAbout)
        child->setVisible (true);
    hiddenForAbout.clear();
}
