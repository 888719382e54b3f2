<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ja_JP">
<context>
    <name>TrendPlot</name>
    <message>
        <source>Short trend data</source>
        <translation>ショートトレンドデータ</translation>
    </message>
    <message>
        <source>Storing interval %1, %2 %3 – %4 %5, samples: %6</source>
        <translation>記録周期 %1、%2 %3 – %4 %5、サンプル数: %6</translation>
    </message>
    <message>
        <source>Sample (the time stamps run backwards)</source>
        <translation>サンプル番号（時刻が逆行しています）</translation>
    </message>
    <message>
        <source>The short-trend memory holds no samples.</source>
        <translation>ショートトレンドのメモリにサンプルがありません。</translation>
    </message>
</context>
<context>
    <name>krt::app::CComDlg</name>
    <message>
        <source>Port setting</source>
        <translation>ポート設定</translation>
    </message>
    <message>
        <source>COM port number</source>
        <translation>COMポート番号</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>キャンセル</translation>
    </message>
    <message>
        <source>&amp;Other…</source>
        <translation>その他(&amp;O)…</translation>
    </message>
    <message>
        <source>Other port</source>
        <translation>その他のポート</translation>
    </message>
    <message>
        <source>Device path (for example /dev/ttyUSB0):</source>
        <translation>機器のパス (例: /dev/ttyUSB0):</translation>
    </message>
</context>
<context>
    <name>krt::app::CRTCFGDlg</name>
    <message>
        <source>Configuration</source>
        <translation>設定データ</translation>
    </message>
    <message>
        <source>Short trend data</source>
        <translation>ショートトレンドデータ</translation>
    </message>
    <message>
        <source>Upload from device</source>
        <translation>機器から読み込み</translation>
    </message>
    <message>
        <source>Read CFG file</source>
        <translation>CFGファイル読み込み</translation>
    </message>
    <message>
        <source>Download to device</source>
        <translation>機器へ書き込み</translation>
    </message>
    <message>
        <source>Write to CFG file</source>
        <translation>CFGファイルへ保存</translation>
    </message>
    <message>
        <source>Export to CSV</source>
        <translation>CSVへ出力</translation>
    </message>
    <message>
        <source>Upload and export to CSV</source>
        <translation>機器から読み込んでCSV出力</translation>
    </message>
    <message>
        <source>Port setting</source>
        <translation>ポート設定</translation>
    </message>
    <message>
        <source>Finish</source>
        <translation>終了</translation>
    </message>
    <message>
        <source>Cancelled: nothing was read.</source>
        <translation>キャンセルしました。何も読み込んでいません。</translation>
    </message>
    <message>
        <source>Cancelled: nothing was written.</source>
        <translation>キャンセルしました。何も書き込んでいません。</translation>
    </message>
    <message>
        <source>Port: COM%1 (%2)</source>
        <translation>ポート: COM%1 (%2)</translation>
    </message>
    <message>
        <source>no device</source>
        <translation>機器なし</translation>
    </message>
    <message>
        <source>The configuration was sent completely; the device&apos;s verdict is unknown.</source>
        <translation>設定データはすべて送信しましたが、機器の判定は分かりません。</translation>
    </message>
    <message>
        <source>Cancelled while the device gave its verdict. Upload from the device to see what it holds.</source>
        <translation>機器の判定中にキャンセルしました。機器が保持している内容は「機器から読み込み」で確認してください。</translation>
    </message>
    <message>
        <source>View</source>
        <translation>表示</translation>
    </message>
    <message>
        <source>View settings</source>
        <translation>設定の表示</translation>
    </message>
    <message>
        <source>Compare…</source>
        <translation>比較…</translation>
    </message>
    <message>
        <source>View trend…</source>
        <translation>トレンド表示…</translation>
    </message>
    <message>
        <source>Show trend</source>
        <translation>トレンドを表示</translation>
    </message>
    <message>
        <source>Compare the loaded configuration with:</source>
        <translation>読み込んだ設定と比較する相手:</translation>
    </message>
    <message>
        <source>A CFG file…</source>
        <translation>CFG ファイル…</translation>
    </message>
    <message>
        <source>The device</source>
        <translation>機器</translation>
    </message>
    <message>
        <source>Device on COM%1</source>
        <translation>COM%1 の機器</translation>
    </message>
    <message>
        <source>%1 is not a short-trend CSV file: %2</source>
        <translation>%1 はショートトレンドの CSV ファイルではありません: %2</translation>
    </message>
    <message>
        <source>too large</source>
        <translation>大きすぎます</translation>
    </message>
</context>
<context>
    <name>krt::app::CompareWindow</name>
    <message>
        <source>Group</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Item</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Loaded</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copy</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Compare: %1 with %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Loaded: %1 (%2)
Compared with: %3 (%4)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The models differ: %1 -&gt; %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The configurations are equal.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No row of the listing differs.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>1 row differs.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 rows differ.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>1 byte differs outside the listing (header, communication block, reserved bytes).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 bytes differ outside the listing (header, communication block, reserved bytes).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>(none)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copies the selected rows, or every row when none is selected, as tab-separated text</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The loaded configuration has changed since this comparison.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Close</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>krt::app::OperationProgressDialog</name>
    <message>
        <source>Cancel</source>
        <translation>キャンセル</translation>
    </message>
    <message>
        <source>%1… (%2 bytes)</source>
        <translation>%1… (%2 バイト)</translation>
    </message>
    <message>
        <source>Cancelling…</source>
        <translation>キャンセル中…</translation>
    </message>
</context>
<context>
    <name>krt::app::TrendViewer</name>
    <message>
        <source>Reset zoom</source>
        <translation>ズームを戻す</translation>
    </message>
    <message>
        <source>Save picture…</source>
        <translation>画像を保存…</translation>
    </message>
    <message>
        <source>Copy picture</source>
        <translation>画像をコピー</translation>
    </message>
    <message>
        <source>Zoom with the wheel or by dragging across the time axis; double-click resets.</source>
        <translation>ホイールまたは時間軸のドラッグでズームします。ダブルクリックで元に戻します。</translation>
    </message>
    <message>
        <source>Short trend – %1</source>
        <translation>ショートトレンド – %1</translation>
    </message>
    <message>
        <source>PNG picture</source>
        <translation>PNG 画像</translation>
    </message>
    <message>
        <source>SVG picture</source>
        <translation>SVG 画像</translation>
    </message>
</context>
<context>
    <name>krt::app::ViewWindow</name>
    <message>
        <source>Group</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Item</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Data</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copy</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>View settings</source>
        <translation type="unfinished">設定の表示</translation>
    </message>
    <message>
        <source>Text in any column</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Filter:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copies the selected rows, or every row shown when none is selected, as tab-separated text</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Close</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>View settings: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1: %2, %3</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>krtcfg</name>
    <message>
        <source>Parameter Files(*.cfg)|*.cfg||</source>
        <translation>パラメータファイル(*.cfg)|*.cfg||</translation>
    </message>
    <message>
        <source>No data</source>
        <translation>データなし</translation>
    </message>
    <message>
        <source>Uploaded from device</source>
        <translation>機器から読み込み済み</translation>
    </message>
    <message>
        <source>Failed to read</source>
        <translation>読み込みに失敗しました</translation>
    </message>
    <message>
        <source>Failed to write</source>
        <translation>書き込みに失敗しました</translation>
    </message>
    <message>
        <source>Failed to open file</source>
        <translation>ファイルを開けません</translation>
    </message>
    <message>
        <source>Failed to read file</source>
        <translation>ファイルを読み込めません</translation>
    </message>
    <message>
        <source>Illegal data (Error code: %02d)</source>
        <translation>不正なデータ (エラーコード: %02d)</translation>
    </message>
    <message>
        <source>Internal error</source>
        <translation>内部エラー</translation>
    </message>
    <message>
        <source>Failed to initialize COM port</source>
        <translation>COMポートを初期化できません</translation>
    </message>
    <message>
        <source>Failed to communicate</source>
        <translation>通信に失敗しました</translation>
    </message>
    <message>
        <source>Failed to write file</source>
        <translation>ファイルに書き込めません</translation>
    </message>
    <message>
        <source>Device error (Error code: %02d)</source>
        <translation>機器エラー (エラーコード: %02d)</translation>
    </message>
    <message>
        <source>Illegal data</source>
        <translation>不正なデータ</translation>
    </message>
    <message>
        <source>Unsupported device</source>
        <translation>対応していない機器です</translation>
    </message>
    <message>
        <source>Reading completed</source>
        <translation>読み込みが完了しました</translation>
    </message>
    <message>
        <source>Writing completed</source>
        <translation>書き込みが完了しました</translation>
    </message>
    <message>
        <source>Overwrite?</source>
        <translation>上書きしますか?</translation>
    </message>
    <message>
        <source>Device Model : </source>
        <translation>機種 : </translation>
    </message>
    <message>
        <source>LCD Ver. : </source>
        <translation>LCDバージョン : </translation>
    </message>
    <message>
        <source>Save As</source>
        <translation>名前を付けて保存</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>開く</translation>
    </message>
    <message>
        <source>CSV, Shift-JIS (*.csv)</source>
        <translation>CSV、Shift-JIS (*.csv)</translation>
    </message>
    <message>
        <source>CSV, UTF-8 (*.csv)</source>
        <translation>CSV、UTF-8 (*.csv)</translation>
    </message>
    <message>
        <source>no answer from the device on %1</source>
        <translation>%1 の機器から応答がありません</translation>
    </message>
    <message>
        <source>Hint: you are in the group &quot;dialout&quot;, which may open %1, but have not logged in again since you were added.</source>
        <translation>ヒント: %1 を開けるグループ &quot;dialout&quot; に入っていますが、追加されてからログインし直していません。</translation>
    </message>
    <message>
        <source>Log out and in again (or start a shell with: newgrp dialout).</source>
        <translation>ログアウトしてログインし直してください (または newgrp dialout でシェルを起動してください)。</translation>
    </message>
    <message>
        <source>Hint: only members of the group &quot;dialout&quot; may open %1, and you are not one.</source>
        <translation>ヒント: %1 を開けるのはグループ &quot;dialout&quot; のメンバーだけですが、あなたはメンバーではありません。</translation>
    </message>
    <message>
        <source>Add yourself with: sudo usermod -aG dialout $USER   then log out and in again.</source>
        <translation>sudo usermod -aG dialout $USER で自分を追加してから、ログアウトしてログインし直してください。</translation>
    </message>
    <message>
        <source>Display settings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Key settings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>PRG mode indicator</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Communication</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Language</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>User&apos;s parameter table</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
