import { afterEach, describe, expect, it } from 'vitest';
import { resetTransport, setTransport } from '../ipc';
import { fakeTransport } from '../test/fakeTransport';
import { useToastStore } from '../toast';
import { batchCsvName, batchCsvRows, exportBatchCsv } from './batchExport';
import { rowOf } from './rows';
import { modelA, modelB, sampleBatch, sampleCell, sampleResult } from './testBatches';

const toastTexts = () => useToastStore.getState().toasts.map((t) => `${t.kind}: ${t.message}`);

describe('batch export', () => {
  afterEach(() => {
    resetTransport();
    useToastStore.setState({ toasts: [] });
  });

  it('one line per grid cell with the fixed columns around the variable columns', () => {
    const batch = sampleBatch({
      variants: [
        { label: 'Version · Mar 1', content: 'x', version_id: 'v1' },
        { label: '', content: 'y', version_id: null },
      ],
      rows: [rowOf([['topic', '=rivers'], ['style', 'haiku']]), rowOf([['mood', 'calm, "quiet"']])],
      models: [modelA],
    });
    const cells = [
      sampleCell({ variant: 0, row_index: 0, model_key: modelA.key }, { rating: 4, note: 'good\nmostly', result: sampleResult({ output: 'Line 1\r\nLine 2', cost_usd: 0.0000125 }) }),
      sampleCell({ variant: 1, row_index: 0, model_key: modelA.key }, { result: sampleResult({ output: '', error: 'Rate limited', finish: null, input_tokens: null, output_tokens: null, latency_ms: 0, cost_usd: null }) }),
      sampleCell({ variant: 0, row_index: 1, model_key: modelA.key }, { rating: 2 }),
      sampleCell({ variant: 0, row_index: 1, model_key: 'gone:model' }, { result: sampleResult() }),
    ];
    expect(batchCsvRows(batch, cells)).toBe(
      '\uFEFF' +
        [
          'version,row,topic,style,mood,model,provider,rating,note,output,error,finish,input_tokens,output_tokens,latency_ms,cost_usd',
          `A: Version · Mar 1,1,'=rivers,haiku,,GPT-6 Luna,openai,4,"good\nmostly","Line 1\r\nLine 2",,stop,10,20,1200,0.000013`,
          `B: ,1,'=rivers,haiku,,GPT-6 Luna,openai,,,,Rate limited,,,,0,`,
          `A: Version · Mar 1,2,,,"calm, ""quiet""",GPT-6 Luna,openai,2,,,,not run,,,,`,
          `B: ,2,,,"calm, ""quiet""",GPT-6 Luna,openai,,,,,not run,,,,`,
        ].join('\r\n') +
        '\r\n',
    );
  });

  it.each([
    ['Summarise: Q3 report!', 'summarise-q3-report-2026-03-04.csv'],
    ['?!…', 'batch-2026-03-04.csv'],
    ['Ad hoc', 'ad-hoc-2026-03-04.csv'],
    ['--Über  Test--', 'ber-test-2026-03-04.csv'],
  ])('the file name of %j is %s', (title, name) => {
    expect(batchCsvName(sampleBatch({ prompt_title: title, created_at: '2026-03-04T23:59:00.000Z' }))).toBe(name);
  });

  it('saves the text unchanged through export_save and reports the path; a cancel says nothing; a failure says why', async () => {
    const batch = sampleBatch({ models: [modelB] });
    const answers = [{ ok: true as const, value: '/home/u/summarise-2026-03-04.csv' }, { ok: true as const, value: null }, { ok: false as const, error: "Couldn't save /x.csv: Permission denied" }];
    const fake = fakeTransport(() => answers.shift()!);
    setTransport(fake.transport);
    for (let i = 0; i < 3; i++) await exportBatchCsv(batch, []);
    expect(fake.sent[0]).toEqual({
      cmd: 'export_save',
      args: { defaultName: 'summarise-2026-03-04.csv', kind: 'csv', contents: batchCsvRows(batch, []) },
    });
    expect(toastTexts()).toEqual(['success: Exported to /home/u/summarise-2026-03-04.csv', "error: Could not export: Couldn't save /x.csv: Permission denied"]);
  });
});
