import { describe, expect, it } from 'vitest';
import { modelEntry } from '../models/modelCatalog';
import { createRunPanes, FRAME_BUDGET_MS, HIDDEN_EVERY_MS } from './runPanes';

// Frames run when the test says; each applied pane costs `cost` ms of the fake clock.
function harness(cost = 0) {
  let clock = 0;
  const frames: Array<() => void> = [];
  const panes = createRunPanes({
    schedule: (f) => {
      frames.push(f);
      return () => frames.splice(frames.indexOf(f), 1);
    },
    apply: (change) => {
      change();
      clock += cost;
    },
    now: () => clock,
  });
  const runFrame = () => frames.shift()?.();
  const outputs = () => panes.store.getState().results.map((r) => r.output);
  return { panes, runFrame, outputs, frames, tick: (ms: number) => (clock += ms) };
}

const models = ['a', 'b', 'c'].map((id) => modelEntry('ollama', id));

describe('createRunPanes', () => {
  it('gathers deltas until a frame, and stops a frame once its budget is spent', () => {
    const { panes, runFrame, outputs, frames } = harness(FRAME_BUDGET_MS / 2);
    panes.start(models);
    panes.delta('ollama:a', 'He');
    panes.delta('ollama:b', 'Hi');
    panes.delta('ollama:a', 'llo');
    panes.delta('ollama:c', 'Yo');
    expect(frames).toHaveLength(1);
    expect(outputs()).toEqual(['', '', '']);
    runFrame();
    expect(outputs()).toEqual(['Hello', 'Hi', '']); // two panes spent the budget
    panes.delta('ollama:a', '!');
    panes.delta('ollama:b', '?');
    runFrame();
    expect(outputs()).toEqual(['Hello!', 'Hi', 'Yo']); // the pane left over went first
    runFrame();
    expect(outputs()).toEqual(['Hello!', 'Hi?', 'Yo']);
    expect(frames).toHaveLength(0);
  });

  it('a result lands after the gathered text, once; loading ends per pane and for all on settle', () => {
    const { panes, outputs, frames } = harness();
    panes.start(models);
    panes.delta('ollama:b', 'partial');
    panes.finish({ ...panes.store.getState().results[1], output: 'partial and more', finish: 'stop' });
    expect(outputs()).toEqual(['', 'partial and more', '']);
    expect(panes.store.getState().loading).toEqual(['ollama:a', 'ollama:c']);
    expect(frames).toHaveLength(0);
    panes.delta('ollama:a', 'x');
    panes.settle(null);
    expect(outputs()).toEqual(['x', 'partial and more', '']);
    expect(panes.store.getState().loading).toEqual([]);
  });

  it('a pane out of sight takes its text every half second, and at once when it shows again', () => {
    const { panes, runFrame, outputs, tick } = harness();
    panes.start(models);
    panes.visible('ollama:c', false);
    panes.delta('ollama:c', 'one ');
    runFrame();
    expect(outputs()[2]).toBe('one '); // never applied before: due at once
    panes.delta('ollama:c', 'two ');
    tick(HIDDEN_EVERY_MS - 1);
    runFrame();
    expect(outputs()[2]).toBe('one ');
    tick(1);
    runFrame();
    expect(outputs()[2]).toBe('one two ');
    panes.delta('ollama:c', 'three');
    panes.visible('ollama:c', true);
    runFrame();
    expect(outputs()[2]).toBe('one two three');
  });

  it('clear and a new start drop gathered text', () => {
    const { panes, outputs, frames } = harness();
    panes.start(models);
    panes.delta('ollama:a', 'old');
    panes.clear();
    expect(panes.store.getState()).toEqual({ results: [], loading: [] });
    expect(frames).toHaveLength(0);
    panes.start(models);
    panes.settle(null);
    expect(outputs()).toEqual(['', '', '']);
  });
});
