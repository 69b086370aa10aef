import { fireEvent, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { samplePrompt } from '../../db/testRows';
import { resetTransport, setTransport } from '../../ipc';
import { fakeTransport } from '../../test/fakeTransport';
import { probeViews, renderApp, resetFrame } from '../../test/frameTestKit';
import { useLibraryStore } from '../libraryStore';
import { LibraryView } from '../LibraryView';

// Counts the renders of the left column's two parts around their real components.
const renders = vi.hoisted(() => ({ folders: 0, list: 0 }));
vi.mock('../PromptList', async (load) => {
  const real = await load<typeof import('../PromptList')>();
  return {
    ...real,
    PromptList: () => {
      renders.list++;
      return real.PromptList();
    },
  };
});
vi.mock('../FolderTreeView', async (load) => {
  const real = await load<typeof import('../FolderTreeView')>();
  return {
    ...real,
    FolderTreeView: () => {
      renders.folders++;
      return real.FolderTreeView();
    },
  };
});

describe('typing in the editor', () => {
  afterEach(() => {
    resetFrame();
    resetTransport();
  });

  it('renders neither the folder panel nor the prompt list again', () => {
    setTransport(fakeTransport().transport); // the frame's start-up calls find nothing to do
    const prompts = Array.from({ length: 50 }, (_, i) => samplePrompt(`p${i}`, { content: `Text ${i}` }));
    useLibraryStore.setState({ prompts, folders: [], selectedId: 'p7' });
    renderApp('/library', { views: probeViews({ library: LibraryView }) });
    const area = screen.getByPlaceholderText(/^Write your prompt here/) as HTMLTextAreaElement;
    expect(area.value).toBe('Text 7');
    const before = { ...renders };
    expect(before.list).toBeGreaterThan(0);

    for (const text of ['Text 7!', 'Text 7!!', 'Text 7!!!']) fireEvent.change(area, { target: { value: text } });
    expect(screen.getByText('9 chars')).toBeTruthy();
    expect(renders).toEqual(before);
    expect(useLibraryStore.getState().prompts).toBe(prompts);
  });
});
