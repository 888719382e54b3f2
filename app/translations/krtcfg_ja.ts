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
        <source>Short-trend chart: %1</source>
        <translation>ショートトレンドのグラフ: %1</translation>
    </message>
    <message>
        <source>%1 (switched off)</source>
        <translation>%1 (非表示)</translation>
    </message>
    <message>
        <source>Storing interval %1, %2 %3 – %4 %5, samples: %6</source>
        <translation>記録周期 %1、%2 %3 – %4 %5、サンプル数: %6</translation>
    </message>
    <message>
        <source>The short-trend memory holds no samples.</source>
        <translation>ショートトレンドのメモリにサンプルがありません。</translation>
    </message>
    <message>
        <source>Sample (the time stamps run backwards)</source>
        <translation>サンプル番号（時刻が逆行しています）</translation>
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
        <source>Compare the loaded configuration with:</source>
        <translation>読み込んだ設定データと比較する相手:</translation>
    </message>
    <message>
        <source>A CFG file…</source>
        <translation>CFGファイル…</translation>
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
        <source>(none)</source>
        <translation>(なし)</translation>
    </message>
    <message>
        <source>the configuration uploaded from the device</source>
        <translation>機器から読み込んだ設定データ</translation>
    </message>
    <message>
        <source>The models differ: the configuration is for a %1, the device is a %2. The device&apos;s model decides what is written.</source>
        <translation>機種が異なります: 設定データは %1 用、機器は %2 です。書き込む内容は機器の機種で決まります。</translation>
    </message>
    <message>
        <source>Nothing listed would change.</source>
        <translation>一覧の設定は何も変わりません。</translation>
    </message>
    <message>
        <source>1 listed setting will change; see the details.</source>
        <translation>一覧の設定が 1 件変わります。詳細をご覧ください。</translation>
    </message>
    <message>
        <source>%1 listed settings will change; see the details.</source>
        <translation>一覧の設定が %1 件変わります。詳細をご覧ください。</translation>
    </message>
    <message>
        <source>The device&apos;s present configuration is kept as a backup first.</source>
        <translation>書き込む前に、機器の現在の設定データをバックアップします。</translation>
    </message>
    <message>
        <source>Download %1 (%2) to the %3 on COM%4?</source>
        <translation>%1 (%2) を COM%4 の %3 へ書き込みますか?</translation>
    </message>
    <message>
        <source>Backup: %1</source>
        <translation>バックアップ: %1</translation>
    </message>
    <message>
        <source>Verified: the device holds the settings sent.</source>
        <translation>照合済み: 機器は送信した設定を保持しています。</translation>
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
        <source>too large</source>
        <translation>大きすぎます</translation>
    </message>
    <message>
        <source>%1 is not a short-trend CSV file: %2</source>
        <translation>%1 はショートトレンドの CSV ファイルではありません: %2</translation>
    </message>
    <message>
        <source>Not verified: cancelled before the check was complete.</source>
        <translation>未照合: 照合が終わる前にキャンセルしました。</translation>
    </message>
    <message>
        <source>The configuration read back cannot be loaded: %1</source>
        <translation>読み戻した設定を読み込めません: %1</translation>
    </message>
    <message>
        <source>The configuration was written, but it could not be read back to check it.</source>
        <translation>設定は書き込みましたが、照合のための読み戻しができませんでした。</translation>
    </message>
    <message>
        <source>The models differ: %1 -&gt; %2</source>
        <translation>機種が異なります: %1 -&gt; %2</translation>
    </message>
    <message>
        <source>Some device texts are not Shift-JIS: the UTF-8 file shows U+FFFD in their place. The Shift-JIS file type keeps their bytes.</source>
        <translation>機器のテキストに Shift-JIS でないバイトがあります。UTF-8 のファイルではその位置を U+FFFD で表しています。Shift-JIS のファイル形式ではバイトのまま保存されます。</translation>
    </message>
    <message>
        <source>The cancel came too late: the device had the whole configuration already.</source>
        <translation>キャンセルが間に合いませんでした: 機器は設定データをすべて受け取っていました。</translation>
    </message>
    <message>
        <source>Port setting lists the ports present.</source>
        <translation>接続中のポートは「ポート設定」で確かめられます。</translation>
    </message>
    <message>
        <source>The device&apos;s configuration: %1</source>
        <translation>機器の設定データ: %1</translation>
    </message>
</context>
<context>
    <name>krt::app::CompareWindow</name>
    <message>
        <source>Group</source>
        <translation>グループ</translation>
    </message>
    <message>
        <source>Item</source>
        <translation>項目</translation>
    </message>
    <message>
        <source>Loaded</source>
        <translation>読み込み済み</translation>
    </message>
    <message>
        <source>Copy</source>
        <translation>コピー</translation>
    </message>
    <message>
        <source>Compare: %1 with %2</source>
        <translation>比較: %1 と %2</translation>
    </message>
    <message>
        <source>Loaded: %1 (%2)
Compared with: %3 (%4)</source>
        <translation>読み込み済み: %1 (%2)
比較相手: %3 (%4)</translation>
    </message>
    <message>
        <source>The models differ: %1 -&gt; %2</source>
        <translation>機種が異なります: %1 -&gt; %2</translation>
    </message>
    <message>
        <source>The configurations are equal.</source>
        <translation>設定データは同じです。</translation>
    </message>
    <message>
        <source>No row of the listing differs.</source>
        <translation>一覧の行に違いはありません。</translation>
    </message>
    <message>
        <source>1 row differs.</source>
        <translation>1 行が異なります。</translation>
    </message>
    <message>
        <source>%1 rows differ.</source>
        <translation>%1 行が異なります。</translation>
    </message>
    <message>
        <source>(none)</source>
        <translation>(なし)</translation>
    </message>
    <message>
        <source>Copies the selected rows, or every row when none is selected, as tab-separated text</source>
        <translation>選択した行 (選択がなければすべての行) をタブ区切りのテキストとしてコピーします</translation>
    </message>
    <message>
        <source>The loaded configuration has changed since this comparison.</source>
        <translation>この比較の後で、読み込んだ設定データが変わりました。</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>閉じる</translation>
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
    <message>
        <source>%1… waiting for the device (%2 s)</source>
        <translation>%1… 機器の応答待ち (%2 秒)</translation>
    </message>
    <message>
        <source>Too late to cancel: the device has the whole configuration. Waiting for its verdict…</source>
        <translation>キャンセルできません: 機器は設定データをすべて受け取っています。機器の結果を待っています…</translation>
    </message>
    <message>
        <source>(%1 s)</source>
        <translation>(%1 秒)</translation>
    </message>
    <message>
        <source>Stop waiting</source>
        <translation>待つのをやめる</translation>
    </message>
</context>
<context>
    <name>krt::app::TrendPlotWidget</name>
    <message>
        <source>Short-trend chart</source>
        <translation>ショートトレンドのグラフ</translation>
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
    <message>
        <source>the picture could not be drawn: not enough memory</source>
        <translation>メモリが足りないため図を描けませんでした</translation>
    </message>
</context>
<context>
    <name>krt::app::ViewWindow</name>
    <message>
        <source>Group</source>
        <translation>グループ</translation>
    </message>
    <message>
        <source>Item</source>
        <translation>項目</translation>
    </message>
    <message>
        <source>Data</source>
        <translation>データ</translation>
    </message>
    <message>
        <source>Copy</source>
        <translation>コピー</translation>
    </message>
    <message>
        <source>View settings</source>
        <translation>設定の表示</translation>
    </message>
    <message>
        <source>Text in any column</source>
        <translation>どの列の文字でも</translation>
    </message>
    <message>
        <source>&amp;Filter:</source>
        <translation>絞り込み(&amp;F):</translation>
    </message>
    <message>
        <source>Copies the selected rows, or every row shown when none is selected, as tab-separated text</source>
        <translation>選択した行 (選択がなければ表示中のすべての行) をタブ区切りのテキストとしてコピーします</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>閉じる</translation>
    </message>
    <message>
        <source>View settings: %1</source>
        <translation>設定の表示: %1</translation>
    </message>
    <message>
        <source>%1: %2, %3</source>
        <translation>%1: %2, %3</translation>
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
        <source>Check that the device is switched on and connected to this port, and check the cable or USB adapter.</source>
        <translation>機器の電源が入っていてこのポートにつながっているか、ケーブルや USB 変換器を確かめてください。</translation>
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
        <source>the line to the device on %1 was lost (the device or its adapter went away)</source>
        <translation>%1 の機器との回線が切れました (機器またはアダプターが外れました)</translation>
    </message>
    <message>
        <source>the device on %1 stopped answering</source>
        <translation>%1 の機器が応答しなくなりました</translation>
    </message>
    <message>
        <source>the port %1 returns what was sent to it (a loop-back plug, or a device in another mode, is on it)</source>
        <translation>ポート %1 は送ったデータをそのまま返しています (ループバックプラグ、または別のモードの機器がつながっています)</translation>
    </message>
    <message>
        <source>the device on %1 refused a block three times</source>
        <translation>%1 の機器がブロックを 3 回拒否しました</translation>
    </message>
    <message>
        <source>the device on %1 answered outside the handshake</source>
        <translation>%1 の機器の応答が通信手順に合いません</translation>
    </message>
    <message>
        <source>the device on %1 took the request but sent no reply</source>
        <translation>%1 の機器は要求を受け付けましたが、応答を送りませんでした</translation>
    </message>
    <message>
        <source>the reply from the device on %1 arrived damaged three times</source>
        <translation>%1 の機器からの応答が 3 回壊れて届きました</translation>
    </message>
    <message>
        <source>the device on %1 replied to another command</source>
        <translation>%1 の機器が別のコマンドに応答しました</translation>
    </message>
    <message>
        <source>the reply from the device on %1 does not end</source>
        <translation>%1 の機器からの応答が終わりません</translation>
    </message>
    <message>
        <source>the device on %1 answered with an error block instead of data</source>
        <translation>%1 の機器がデータの代わりにエラーブロックを返しました</translation>
    </message>
    <message>
        <source>the status reply of the device on %1 is too short</source>
        <translation>%1 の機器のステータス応答が短すぎます</translation>
    </message>
    <message>
        <source>the device on %1 does not take a configuration download</source>
        <translation>%1 の機器は設定のダウンロードを受け付けません</translation>
    </message>
    <message>
        <source>Display settings</source>
        <translation>表示設定</translation>
    </message>
    <message>
        <source>Key settings</source>
        <translation>キー設定</translation>
    </message>
    <message>
        <source>PRG mode indicator</source>
        <translation>PRGモード表示</translation>
    </message>
    <message>
        <source>Communication</source>
        <translation>通信</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>言語</translation>
    </message>
    <message>
        <source>User&apos;s parameter table</source>
        <translation>ユーザーパラメータテーブル</translation>
    </message>
    <message>
        <source>Download declined; nothing was sent</source>
        <translation>書き込みを取りやめました。何も送信していません</translation>
    </message>
    <message>
        <source>The device&apos;s configuration could not be backed up; nothing was sent</source>
        <translation>機器の設定データをバックアップできませんでした。何も送信していません</translation>
    </message>
    <message>
        <source>Verify failed: the device holds other settings than were sent</source>
        <translation>照合に失敗しました: 機器の設定が送信した設定と異なります</translation>
    </message>
    <message>
        <source>1 byte differs outside the listing (header, communication block, reserved bytes).</source>
        <translation>一覧にないバイトが 1 バイト異なります (ヘッダー、通信ブロック、予約バイト)。</translation>
    </message>
    <message>
        <source>%1 bytes differ outside the listing (header, communication block, reserved bytes).</source>
        <translation>一覧にないバイトが %1 バイト異なります (ヘッダー、通信ブロック、予約バイト)。</translation>
    </message>
    <message>
        <source>1 byte of settings differs where the listing shows the same value.</source>
        <translation>一覧では同じ値と表示される設定が 1 バイト異なります。</translation>
    </message>
    <message>
        <source>1 byte differs that the tool does not load (a download never sends it).</source>
        <translation>このツールが読み込まないバイトが 1 バイト異なります (ダウンロードでは送信されません)。</translation>
    </message>
    <message>
        <source>%1 bytes differ that the tool does not load (a download never sends them).</source>
        <translation>このツールが読み込まないバイトが %1 バイト異なります (ダウンロードでは送信されません)。</translation>
    </message>
    <message>
        <source>%1 bytes of settings differ where the listing shows the same values.</source>
        <translation>一覧では同じ値と表示される設定が %1 バイト異なります。</translation>
    </message>
    <message>
        <source>the file is empty; a configuration is %1 or %2 bytes</source>
        <translation>ファイルが空です。設定ファイルは %1 または %2 バイトです</translation>
    </message>
    <message>
        <source>%1 bytes, too short for a configuration of %2 or %3 bytes</source>
        <translation>%1 バイトしかなく、設定ファイル (%2 または %3 バイト) には短すぎます</translation>
    </message>
    <message>
        <source>no configuration mark at its start</source>
        <translation>先頭に設定ファイルの識別子がありません</translation>
    </message>
    <message>
        <source>no configuration mark at its start; this looks like a CSV listing</source>
        <translation>先頭に設定ファイルの識別子がありません。CSV の一覧表のようです</translation>
    </message>
    <message>
        <source>no configuration mark at its start; this looks like a text file</source>
        <translation>先頭に設定ファイルの識別子がありません。テキストファイルのようです</translation>
    </message>
    <message>
        <source>unknown model code %1</source>
        <translation>不明な機種コード %1 です</translation>
    </message>
    <message>
        <source>%1 bytes, but a configuration of the %2 in format %3 is %4 bytes</source>
        <translation>%1 バイトですが、%2 のフォーマット %3 の設定ファイルは %4 バイトです</translation>
    </message>
    <message>
        <source>more than %1 bytes, but a configuration of the %2 in format %3 is %4 bytes</source>
        <translation>%1 バイトを超えていますが、%2 のフォーマット %3 の設定ファイルは %4 バイトです</translation>
    </message>
    <message>
        <source>format version %1 is not one the %2 accepts (%3)</source>
        <translation>フォーマットバージョン %1 は %2 では使えません (使えるもの: %3)</translation>
    </message>
</context>
</TS>
